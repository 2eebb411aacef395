import { beforeEach, describe, expect, it } from 'vitest';

import { useSessionStore } from '../session/session-store';
import { createQueryClient } from './query-client';
import { resetClientState, signIn } from '../../test/fake-api';

beforeEach(() => {
  resetClientState();
});

describe('server-state cache', () => {
  it('has the shared defaults', () => {
    const defaults = createQueryClient().getDefaultOptions().queries;
    expect(defaults).toMatchObject({ staleTime: 60_000, retry: 1, refetchOnWindowFocus: false });
  });

  it.each([
    [
      'signing out',
      () => {
        useSessionStore.getState().logout();
      },
      true,
    ],
    [
      'signing in as someone else',
      () => {
        signIn({ id: 8 });
      },
      true,
    ],
    [
      'the same id as text',
      () => {
        signIn({ id: '7' });
      },
      true,
    ],
    [
      'signing in to another workspace as the same id',
      () => {
        signIn({ id: 7 }, 'other-workspace');
      },
      true,
    ],
    [
      'a token refresh',
      () => {
        useSessionStore.getState().setTokens('a2', 'r2');
      },
      false,
    ],
    [
      'a profile patch',
      () => {
        useSessionStore.getState().patchUser({ firstName: 'Anna' });
      },
      false,
    ],
    [
      'signing in again as the same user',
      () => {
        signIn({ access: 'fresh' });
      },
      false,
    ],
  ])('after %s is emptied: %s', (_, change, emptied) => {
    signIn({ id: 7 });
    const client = createQueryClient();
    client.setQueryData(['boards', 'all'], [{ id: 'main' }]);
    change();
    expect(client.getQueryData(['boards', 'all']) === undefined).toBe(emptied);
  });
});
