import { describe, expect, it } from 'vitest';

import { errorMessage } from './error-message';

describe('the message rule', () => {
  it.each([
    ['missing data', undefined, 'Request failed'],
    ['null', null, 'Request failed'],
    ['empty text', '', 'Request failed'],
    ['text', 'Server is busy', 'Server is busy'],
    ['a list of texts', ['First', 'Second'], 'First, Second'],
    [
      'a list with empty and nested entries',
      ['', { message: 'Inner' }, null, ['Deep']],
      'Inner, Deep',
    ],
    ['a list with nothing readable', ['', null], 'Request failed'],
    ['message before error', { error: 'second', message: 'first' }, 'first'],
    ['error', { error: 'Bad token' }, 'Bad token'],
    [
      'an envelope nested under error',
      { error: { code: 'in_use', message: 'The mapping is in use' }, dependents: {} },
      'The mapping is in use',
    ],
    ['detail', { detail: 'Not found.' }, 'Not found.'],
    [
      'non_field_errors',
      { non_field_errors: ['Passwords differ', 'Too short'] },
      'Passwords differ, Too short',
    ],
    [
      'a non-text message skipped for a later field',
      { message: 42, detail: 'Use detail' },
      'Use detail',
    ],
    ['an empty list skipped for a later field', { message: [], error: 'Use error' }, 'Use error'],
    ['an errors list', { errors: ['Name is required', 7] }, 'Name is required; 7'],
    ['an errors map falls to the first key', { errors: { name: 'Required' } }, 'Request failed'],
    [
      'a per-field list',
      { email: ['Enter a valid e-mail address.'] },
      'email: Enter a valid e-mail address.',
    ],
    ['a per-field text', { password: 'Too short' }, 'password: Too short'],
    [
      'a per-field list of several',
      { name: ['Required', 'Too long'], x: 'ignored' },
      'name: Required, Too long',
    ],
    ['a first key holding a number', { count: 3 }, 'Request failed'],
    ['an empty object', {}, 'Request failed'],
    ['a number', 500, 'Request failed'],
  ])('%s', (_, data, expected) => {
    expect(errorMessage(data)).toBe(expected);
  });

  it('uses the given fallback', () => {
    expect(errorMessage(null, '500 Internal Server Error')).toBe('500 Internal Server Error');
    expect(errorMessage([], '400 Bad Request')).toBe('400 Bad Request');
  });
});
