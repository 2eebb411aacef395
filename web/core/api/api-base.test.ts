import { describe, expect, it } from 'vitest';

import { initialApiBase } from './api-base';

describe('initial API base', () => {
  it.each([
    [
      'the build setting wins',
      'http://127.0.0.1:9000/',
      'http:',
      'http://127.0.0.1:5555',
      'http://127.0.0.1:9000',
    ],
    [
      'a page served by the API server on any port',
      undefined,
      'http:',
      'http://127.0.0.1:5555',
      'http://127.0.0.1:5555',
    ],
    [
      'an empty build setting counts as none',
      '',
      'http:',
      'http://localhost:8400',
      'http://localhost:8400',
    ],
    [
      'a team server over HTTPS',
      undefined,
      'https:',
      'https://cs.example.com',
      'https://cs.example.com',
    ],
    ['the desktop window', undefined, 'app:', 'null', 'http://127.0.0.1:8321'],
    ['a page opened from a file', undefined, 'file:', 'null', 'http://127.0.0.1:8321'],
  ])('%s', (_, configured, protocol, origin, expected) => {
    expect(initialApiBase(configured, { protocol, origin })).toBe(expected);
  });

  it('falls back to the usual local address with no page at all', () => {
    expect(initialApiBase(undefined, undefined)).toBe('http://127.0.0.1:8321');
  });
});
