import { beforeEach, describe, expect, it } from 'vitest';

import { resetClientState, signIn } from '../../test/fake-api';
import { useSessionStore } from '../session/session-store';
import type { LoginAnswer } from '../session/user-record';
import { can, canDo, hasPermission, isAdmin, isViewOnly, mayWrite } from './permissions';
import { allowedSections, deniedSection, sectionAllowed } from './section-access';

beforeEach(() => {
  resetClientState();
});

type Fields = Partial<LoginAnswer> | null;

const OPEN: Fields = { role_names: [], permissions: [], access_map: {} };
const OPEN_VIEW_ONLY: Fields = { ...OPEN, license: 'VIEW_ONLY' };
const ADMIN_VIEW_ONLY: Fields = {
  role_names: ['ADMIN'],
  permissions: ['BOARD_EDIT'],
  license: 'VIEW_ONLY',
};
const ADMIN_LIMITED: Fields = {
  role_names: ['ADMIN'],
  permissions: ['BOARD_EDIT'],
  license: 'FULL',
};
const MEMBER: Fields = {
  role_names: ['CSM'],
  permissions: ['BOARD_EDIT', 'AUDIT_VIEW'],
  access_map: { insights: { all_boards: true, all_cards: false } },
};
const SIGNED_OUT: Fields = null;

function as(fields: Fields): void {
  if (fields === null) useSessionStore.getState().logout();
  else signIn(fields);
}

describe('permission functions', () => {
  it.each<[string, Fields, () => boolean, boolean]>([
    ['open user: any action', OPEN, () => canDo('USERS_DELETE'), true],
    ['open user: any area', OPEN, () => can('foundry'), true],
    ['open user: any section', OPEN, () => can('foundry', 'files'), true],
    [
      'open user: hasPermission has no "empty means all"',
      OPEN,
      () => hasPermission('BOARD_EDIT'),
      false,
    ],
    ['open user: not an admin', OPEN, () => isAdmin(), false],
    ['open user: may write', OPEN, () => mayWrite(), true],

    ['view-only: a _VIEW code stays', OPEN_VIEW_ONLY, () => canDo('AUDIT_VIEW'), true],
    ['view-only: a write code goes', OPEN_VIEW_ONLY, () => canDo('BOARD_EDIT'), false],
    ['view-only: sending goes', OPEN_VIEW_ONLY, () => canDo('EMAIL_SEND'), false],
    ['view-only: areas stay', OPEN_VIEW_ONLY, () => can('insights'), true],
    ['view-only: is view-only', OPEN_VIEW_ONLY, () => isViewOnly(), true],
    ['view-only: may not write', OPEN_VIEW_ONLY, () => mayWrite(), false],
    ['view-only admin: a write code goes', ADMIN_VIEW_ONLY, () => canDo('BOARD_EDIT'), false],
    ['view-only admin: a _VIEW code stays', ADMIN_VIEW_ONLY, () => canDo('AUDIT_VIEW'), true],
    ['view-only admin: still an admin', ADMIN_VIEW_ONLY, () => isAdmin(), true],

    ['admin: canDo past the list', ADMIN_LIMITED, () => canDo('USERS_EDIT'), true],
    [
      'admin: hasPermission keeps to the list',
      ADMIN_LIMITED,
      () => hasPermission('USERS_EDIT'),
      false,
    ],
    [
      'admin: hasPermission for a listed code',
      ADMIN_LIMITED,
      () => hasPermission('BOARD_EDIT'),
      true,
    ],
    ['admin: full seat is not view-only', ADMIN_LIMITED, () => isViewOnly(), false],

    ['member: a listed code', MEMBER, () => canDo('BOARD_EDIT'), true],
    ['member: an unlisted code', MEMBER, () => canDo('BOARD_DELETE'), false],
    ['member: codes match exactly', MEMBER, () => canDo('board_edit'), false],
    ['member: an area in the map with a true section', MEMBER, () => can('insights'), true],
    ['member: a true section', MEMBER, () => can('insights', 'all_boards'), true],
    ['member: a false section', MEMBER, () => can('insights', 'all_cards'), false],
    ['member: a section missing from the entry', MEMBER, () => can('insights', 'cohorts'), false],
    ['member: an area missing from a non-empty map', MEMBER, () => can('foundry'), false],
    ['member: an area named like an object property', MEMBER, () => can('constructor'), false],
    ['member: no licence is a full seat', MEMBER, () => mayWrite(), true],

    ['signed out: no action', SIGNED_OUT, () => canDo('AUDIT_VIEW'), false],
    ['signed out: no area', SIGNED_OUT, () => can('home'), false],
    ['signed out: no permission', SIGNED_OUT, () => hasPermission('BOARD_EDIT'), false],
    ['signed out: may not write', SIGNED_OUT, () => mayWrite(), false],
    ['signed out: not view-only', SIGNED_OUT, () => isViewOnly(), false],
  ])('%s', (_, user, check, expected) => {
    as(user);
    expect(check()).toBe(expected);
  });

  it('grants nothing from a stored user record that lost its lists', () => {
    signIn(MEMBER);
    const user = useSessionStore.getState().user;
    useSessionStore.setState({
      user: { ...user, permissions: undefined, accessMap: null } as never,
    });
    expect([canDo('BOARD_EDIT'), can('insights'), hasPermission('BOARD_EDIT')]).toEqual([
      false,
      false,
      false,
    ]);
  });
});

describe('section access', () => {
  const BOARDS_ONLY: Fields = { access_map: { insights: { all_boards: true } } };

  it.each<[string, Fields, Parameters<typeof sectionAllowed>, boolean]>([
    ['boards through all_boards', BOARDS_ONLY, ['insights', 'boards'], true],
    ['priority matrix through all_boards', BOARDS_ONLY, ['insights', 'priority-matrix'], true],
    ['cards through all_cards', BOARDS_ONLY, ['insights', 'cards'], false],
    ['an unknown segment through the area', BOARDS_ONLY, ['insights', 'whatever'], true],
    [
      'relevancy asks only the area (present)',
      { access_map: { modeller: { optmly: true } } },
      ['modeller', 'relevancy'],
      true,
    ],
    ['relevancy asks only the area (absent)', BOARDS_ONLY, ['modeller', 'relevancy'], false],
    [
      'relevancy with every section off',
      { access_map: { modeller: { optmly: false } } },
      ['modeller', 'relevancy'],
      false,
    ],
    [
      'e-mail schedule through calendar',
      { access_map: { home: { calendar: true } } },
      ['home', 'email-schedule'],
      true,
    ],
    [
      'e-mail schedule without calendar',
      { access_map: { home: { focus: true } } },
      ['home', 'email-schedule'],
      false,
    ],
    [
      'scorecard through scoreCard',
      { access_map: { modeller: { scoreCard: true } } },
      ['modeller', 'scorecard'],
      true,
    ],
  ])('section check: %s', (_, user, args, expected) => {
    as(user);
    expect(sectionAllowed(...args)).toBe(expected);
  });

  it.each<[string, Fields, Parameters<typeof deniedSection>, string | null]>([
    [
      'a longer path checked by its second segment',
      BOARDS_ONLY,
      ['insights', '/insights/boards/42'],
      null,
    ],
    ['a denied section', BOARDS_ONLY, ['insights', '/insights/cards'], 'cards'],
    [
      'a denied section with a trailing slash',
      BOARDS_ONLY,
      ['insights', '/insights/archived/'],
      'archived',
    ],
    ['the module root', BOARDS_ONLY, ['insights', '/insights'], null],
    ['a segment not in the table', BOARDS_ONLY, ['insights', '/insights/unknown'], null],
    [
      'a section of an area not in the map',
      BOARDS_ONLY,
      ['foundry', '/foundry/timeseries'],
      'timeseries',
    ],
    ['relevancy by its area', BOARDS_ONLY, ['modeller', '/modeler/relevancy'], 'relevancy'],
    ['signed out', SIGNED_OUT, ['home', '/home/focus'], 'focus'],
  ])('denied section: %s', (_, user, args, expected) => {
    as(user);
    expect(deniedSection(...args)).toBe(expected);
  });

  it('keeps the sub-navigation items the user may open', () => {
    as(BOARDS_ONLY);
    const items = [
      { id: 'cards', label: 'All Cards' },
      { id: 'boards', label: 'All Boards' },
      { id: 'priority-matrix', label: 'Priority Matrix' },
      { id: 'cohorts', label: 'Cohorts' },
    ];
    expect(allowedSections('insights', items).map((item) => item.id)).toEqual([
      'boards',
      'priority-matrix',
    ]);
  });
});
