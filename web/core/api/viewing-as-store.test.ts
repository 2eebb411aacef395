import { beforeEach, describe, expect, it } from 'vitest';

import { resetClientState } from '../../test/fake-api';
import {
  useViewingAsStore,
  VIEWING_AS_STORAGE_KEY,
  viewingScopeKey,
  type ViewingAsSelection,
} from './viewing-as-store';

beforeEach(() => {
  resetClientState();
});

function selection(): ViewingAsSelection {
  const { users, workspace, owner, chosen } = useViewingAsStore.getState();
  return { users, workspace, owner, chosen };
}

const EMPTY: ViewingAsSelection = { users: [], workspace: null, owner: null, chosen: false };

describe('viewing-as store', () => {
  it('stores a selection in format version 1 and returns to empty on reset', () => {
    useViewingAsStore
      .getState()
      .setUsers([{ id: 12, name: 'Ivo', email: 'ivo@acme.test' }], 'acme', 7);
    expect(selection()).toEqual({
      users: [{ id: 12, name: 'Ivo', email: 'ivo@acme.test' }],
      workspace: 'acme',
      owner: 7,
      chosen: true,
    });
    expect(JSON.parse(localStorage.getItem(VIEWING_AS_STORAGE_KEY) ?? 'null')).toEqual({
      state: {
        users: [{ id: 12, name: 'Ivo', email: 'ivo@acme.test' }],
        workspace: 'acme',
        owner: 7,
        chosen: true,
      },
      version: 1,
    });

    useViewingAsStore.getState().reset();
    expect(selection()).toEqual(EMPTY);
  });

  const stored = { users: [{ id: 'u-3', name: 'Mia' }], workspace: 'acme', owner: 7, chosen: true };

  it.each([
    ['version 1', { state: stored, version: 1 }, stored],
    ['version 0', { state: stored, version: 0 }, EMPTY],
    ['version 2', { state: stored, version: 2 }, EMPTY],
    ['no version', { state: stored }, EMPTY],
    [
      'version 1 with malformed entries',
      {
        state: {
          users: [{ id: 4 }, { name: 'no id' }, 'x', { id: { nested: 1 } }],
          workspace: 5,
          owner: [],
          chosen: 'yes',
        },
        version: 1,
      },
      { users: [{ id: 4 }], workspace: null, owner: null, chosen: false },
    ],
  ])('restores a stored state of %s as %o', async (_, value, expected) => {
    localStorage.setItem(VIEWING_AS_STORAGE_KEY, JSON.stringify(value));
    await useViewingAsStore.persist.rehydrate();
    expect(selection()).toEqual(expected);
  });
});

describe('viewing scope key', () => {
  it.each<[string, ViewingAsSelection, string]>([
    ['the empty state', EMPTY, '@:'],
    [
      'a selection, ids sorted',
      {
        users: [{ id: 'u-9' }, { id: 12 }, { id: 'u-3' }],
        workspace: 'acme',
        owner: 7,
        chosen: true,
      },
      '7@acme:12,u-3,u-9',
    ],
    [
      'an owner with no one chosen',
      { users: [], workspace: 'acme', owner: 'u-1', chosen: true },
      'u-1@acme:',
    ],
  ])('for %s is %s', (_, value, expected) => {
    expect(viewingScopeKey(value)).toBe(expected);
  });

  it('does not depend on the order in which people were picked', () => {
    const a = { users: [{ id: 3 }, { id: 1 }], workspace: 'w', owner: 7, chosen: true };
    const b = { users: [{ id: 1 }, { id: 3 }], workspace: 'w', owner: 7, chosen: true };
    expect(viewingScopeKey(a)).toBe(viewingScopeKey(b));
  });
});
