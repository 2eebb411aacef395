import { describe, expect, it } from 'vitest';

import { passwordProblem } from './password-rule';

describe('passwordProblem', () => {
  it.each([
    ['abc123', '', 'At least 8 characters.'],
    // Length comes first, even when the pair also differs.
    ['abc123', 'other', 'At least 8 characters.'],
    // Seven characters that take eight UTF-16 units are still too short.
    ['abc123😀', '', 'At least 8 characters.'],
    ['abcdefgh', '', 'Mix letters and numbers.'],
    ['ABCDefgh', 'ABCDefgh', 'Mix letters and numbers.'],
    ['12345678', '', 'Mix letters and numbers.'],
    ['abcd1234', 'abcd1235', "The passwords don't match."],
    ['abcd1234', '', null],
    ['abcd1234', 'abcd1234', null],
    // Letters with something other than digits is a mix too; so are non-ASCII letters.
    ['abcdefg!', '', null],
    ['äbcdéfgh', '', null],
  ])('%j confirmed by %j gives %j', (password, confirmation, expected) => {
    expect(passwordProblem(password, confirmation)).toBe(expected);
  });
});
