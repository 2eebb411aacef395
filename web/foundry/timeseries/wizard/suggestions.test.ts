import { describe, expect, it } from 'vitest';

import { emptyRoles } from './roles';
import { pickAllSuggested, pickSuggested, preselectSuggested } from './suggestions';

const COLUMNS = ['acct', 'month', 'signed_on', 'plan', 'region'];

describe('the suggestion arriving', () => {
  it('takes a lone ID suggestion, but not one of two dates', () => {
    const roles = preselectSuggested(
      emptyRoles(),
      { id_column: ['acct'], primary_date_column: ['month', 'signed_on'] },
      COLUMNS,
    );
    expect([roles.id_column, roles.primary_date_column]).toEqual(['acct', '']);
  });

  it('leaves a choice already made, and ignores columns the series does not have', () => {
    const roles = preselectSuggested(
      { ...emptyRoles(), id_column: 'plan' },
      { id_column: ['acct'], primary_date_column: ['gone', 'month'] },
      COLUMNS,
    );
    expect([roles.id_column, roles.primary_date_column]).toEqual(['plan', 'month']);
  });
});

describe('a click on a suggestion', () => {
  it('takes a single role’s column, and lets it go on a second click', () => {
    const taken = pickSuggested(emptyRoles(), 'id_column', 'acct');
    expect(taken.id_column).toBe('acct');
    expect(pickSuggested(taken, 'id_column', 'acct').id_column).toBe('');
  });

  it('toggles a list role’s column, and "Select All" adds the rest once', () => {
    const one = pickSuggested(emptyRoles(), 'grouping_column', 'plan');
    expect(one.grouping_column).toEqual(['plan']);
    expect(pickSuggested(one, 'grouping_column', 'plan').grouping_column).toEqual([]);
    expect(pickAllSuggested(one, 'grouping_column', ['region', 'plan']).grouping_column).toEqual([
      'plan',
      'region',
    ]);
  });
});
