import { describe, expect, it } from 'vitest';

import { preselectedColumn, SKIP } from './append-mapping';

const HEADERS = ['Account ID', 'company', 'arr', 'ARR (USD)'];

describe('the file column a field starts with', () => {
  it.each([
    ['the server’s choice when the file has it', 'Company name', 'company', 'company'],
    ['the server’s choice over a header named like the field', 'ARR', 'ARR (USD)', 'ARR (USD)'],
    ['the header named like the field, in any case', 'account id', '', 'Account ID'],
    ['the header named like the field when the server’s is not in the file', 'Arr', 'mrr', 'arr'],
    ['nothing when neither fits', 'Owner', 'owner_email', SKIP],
    ['nothing for a name that is only close', 'Account', '', SKIP],
  ])('takes %s', (_, name, selected, expected) => {
    expect(preselectedColumn({ id: 'col-1', name, selected }, HEADERS)).toBe(expected);
  });
});
