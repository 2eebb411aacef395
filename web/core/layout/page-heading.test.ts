import { describe, expect, it } from 'vitest';

import { headingFromPath } from './page-heading';

describe('the heading read off the address', () => {
  it.each([
    [
      '/insights/boards/3f2b8c1e-9d4a-4e6b-8f21-5a7c9e0d1b2f',
      'Boards',
      'Insights / Boards / Detail',
    ],
    ['/foundry/entities', 'Entity', 'Foundry / Entity / List'],
    ['/manage/users/new', 'Users', 'Settings / Users / Create'],
    ['/modeler/event-impact', 'Event Impact', 'Modeller / Event Impact'],
    ['/', 'Home', 'Home'],
    ['', 'Home', 'Home'],
    ['/insights/boards/42', 'Boards', 'Insights / Boards / Detail'],
    ['/foundry/entities/deadbeef/edit', 'Entity', 'Foundry / Entity / Detail / Edit'],
    // Seven hex digits are a word, not an id.
    ['/insights/boards/abcdef1', 'Abcdef1', 'Insights / Boards / Abcdef1'],
    // Only a trailing list segment is a list.
    ['/manage/users/groups', 'Groups', 'Settings / Users / Groups'],
    ['/manage/users', 'Users', 'Settings / Users / List'],
    ['/modeler/root_cause-x', 'Root Cause X', 'Modeller / Root Cause X'],
    // Nothing but an action and an id: the last crumb stands in for the title.
    ['/new/12', 'Detail', 'Create / Detail'],
    ['//view360//', '360 View', '360 View'],
  ])('%s → %s, %s', (path, title, crumbs) => {
    const heading = headingFromPath(path);
    expect(heading.title).toBe(title);
    expect(heading.crumbs.join(' / ')).toBe(crumbs);
  });
});
