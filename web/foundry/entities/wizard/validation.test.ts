import { describe, expect, it } from 'vitest';

import { column, keyColumn } from './test-columns';
import { mapStepErrors, nameStepErrors } from './validation';

describe('name step', () => {
  it.each([
    [{ hasFile: true, displayName: 'Accounts', objectName: 'accounts' }, {}],
    [
      { hasFile: false, displayName: ' A ', objectName: '1_accounts' },
      {
        file: 'Upload a file or pick one from a connector.',
        displayName: 'Enter a display name (2+ characters).',
        objectName: 'Lowercase letters, digits and underscores; must not start with a digit.',
      },
    ],
  ])('%j gives %j', (input, errors) => {
    expect(nameStepErrors({ needsFile: true, ...input })).toEqual(errors);
  });

  it('needs no file when editing', () => {
    expect(
      nameStepErrors({ needsFile: false, hasFile: false, displayName: 'Ac', objectName: 'a' }),
    ).toEqual({});
  });
});

describe('map step', () => {
  const valid = () => [
    keyColumn('account_id'),
    column('name', 'string', { tags: ['primary_name'] }),
    column('arr', 'number', { tags: ['kpi'] }),
  ];

  it('passes a mapping with one key and one name', () => {
    expect(mapStepErrors(valid())).toEqual([]);
  });

  it.each([
    [
      'no key and two names',
      [
        column('a', 'string', { tags: ['primary_name'] }),
        column('b', 'string', { tags: ['primary_name'] }),
      ],
      [
        'Turn on Primary Key for exactly one column.',
        'Exactly one column must carry the primary_name tag (2 do).',
      ],
    ],
    [
      'ARR and " arr "',
      [...valid(), column('arr_copy', 'number', { displayName: ' arr ' })],
      ['Display name "arr" is used twice.'],
    ],
    [
      'an empty display name',
      [...valid(), column('blank', 'string', { displayName: '  ' })],
      ['Every column needs a display name.'],
    ],
    [
      'kpi on a Date column',
      [...valid(), column('signed_on', 'date', { tags: ['kpi'] })],
      ['kpi columns must be Number or Percent.'],
    ],
    [
      'a Date column without a format',
      [...valid(), column('signed_on', 'date', { dateFormat: null })],
      ['Pick a date format for every Date column.'],
    ],
  ])('refuses %s', (_, columns, errors) => {
    expect(mapStepErrors(columns)).toEqual(errors);
  });

  it('names the first repeated display name only', () => {
    const columns = [
      ...valid(),
      column('x', 'string', { displayName: 'Name' }),
      column('y', 'string', { displayName: 'ACCOUNT_ID' }),
    ];
    expect(mapStepErrors(columns)).toEqual(['Display name "name" is used twice.']);
  });
});
