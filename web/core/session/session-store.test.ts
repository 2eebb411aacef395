import { beforeEach, describe, expect, it } from 'vitest';

import { loginAnswer, resetClientState, signIn } from '../../test/fake-api';
import { useViewingAsStore } from '../api/viewing-as-store';
import { SESSION_STORAGE_KEY, useSessionStore } from './session-store';
import { userFromLoginAnswer, type LoginAnswer, type SessionUser } from './user-record';

beforeEach(() => {
  resetClientState();
});

describe('user record from the login answer', () => {
  it('maps every field', () => {
    const user = userFromLoginAnswer(
      loginAnswer({
        id: 'u-7',
        full_name: 'Ana Kos-Horvat',
        company_name: 'Acme',
        company_size: '11-50',
        role_names: ['ADMIN'],
        roles: [3],
        permissions: ['BOARD_EDIT'],
        access_map: { insights: { all_boards: true, cohorts: false } },
        integrations: { slack: true },
        first_login: 1,
        email_signature: '<p>Ana</p>',
        license: 'VIEW_ONLY',
        must_change_password: true,
        timezone: 'Europe/Zagreb',
      }),
    );
    expect(user).toEqual<SessionUser>({
      id: 'u-7',
      email: 'ana@acme.test',
      firstName: 'Ana',
      lastName: 'Kos',
      fullName: 'Ana Kos-Horvat',
      companyName: 'Acme',
      companySize: '11-50',
      roles: ['ADMIN'],
      permissions: ['BOARD_EDIT'],
      accessMap: { insights: { all_boards: true, cohorts: false } },
      integrations: { slack: true },
      firstLogin: true,
      emailSignature: '<p>Ana</p>',
      license: 'VIEW_ONLY',
      mustChangePassword: true,
      timezone: 'Europe/Zagreb',
    });
  });

  it('fills what the answer leaves out', () => {
    const user = userFromLoginAnswer({ id: 7, email: 'ana@acme.test' });
    expect(user).toMatchObject({
      firstName: '',
      lastName: '',
      fullName: 'ana@acme.test',
      roles: [],
      permissions: [],
      accessMap: {},
      integrations: {},
      firstLogin: false,
      emailSignature: '',
      license: null,
      mustChangePassword: false,
      timezone: null,
    });
  });

  it.each<[string, Partial<LoginAnswer>, string]>([
    ['full name given', { full_name: 'Dr. Ana Kos' }, 'Dr. Ana Kos'],
    ['full name empty', { full_name: '', first_name: 'Ana', last_name: 'Kos' }, 'Ana Kos'],
    ['first name only', { first_name: ' Ana', last_name: '' }, 'Ana'],
    ['no names at all', { full_name: '', first_name: null, last_name: undefined }, 'ana@acme.test'],
  ])('full name with %s', (_, fields, expected) => {
    expect(userFromLoginAnswer({ ...loginAnswer(), ...fields }).fullName).toBe(expected);
  });

  it.each<[string, Partial<LoginAnswer>, string[]]>([
    ['role_names first', { role_names: ['ADMIN'], roles: ['USER'] }, ['ADMIN']],
    ['roles when role_names is missing', { roles: ['USER'] }, ['USER']],
    ['an empty role_names still wins', { role_names: [], roles: ['USER'] }, []],
    ['neither', {}, []],
  ])('roles: %s', (_, fields, expected) => {
    expect(userFromLoginAnswer({ ...loginAnswer(), ...fields }).roles).toEqual(expected);
  });

  // An empty list or map grants everything, so a damaged one must never come out empty.
  it.each<[string, unknown, string[]]>([
    ['missing', undefined, []],
    ['a list', ['BOARD_EDIT', 'EMAIL_SEND'], ['BOARD_EDIT', 'EMAIL_SEND']],
    ['a single text', 'AUDIT_VIEW', ['AUDIT_VIEW']],
    ['an object', { BOARD_EDIT: true }, ['{"BOARD_EDIT":true}']],
  ])('permissions given as %s', (_, permissions, expected) => {
    expect(userFromLoginAnswer({ ...loginAnswer(), permissions }).permissions).toEqual(expected);
  });

  it.each<[string, unknown, unknown]>([
    ['missing', undefined, {}],
    [
      'only literal true opens',
      { home: { focus: 'yes', dashboard: true, calendar: 1 } },
      { home: { focus: false, dashboard: true, calendar: false } },
    ],
    ['an area that is not a map', { home: true }, { home: {} }],
    ['a list', ['home'], { '': {} }],
  ])('access map given as %s', (_, access_map, expected) => {
    expect(userFromLoginAnswer({ ...loginAnswer(), access_map }).accessMap).toEqual(expected);
  });
});

describe('session store', () => {
  it('signs in: tokens, workspace, prefills, user, and a fresh viewing-as state', () => {
    useViewingAsStore.getState().setUsers([{ id: 12 }], 'acme', 7);
    useSessionStore.setState({ logoutMessage: 'Your session has expired. Please sign in again.' });

    signIn({ access: 'a', refresh: 'r' });

    const session = useSessionStore.getState();
    expect(session).toMatchObject({
      workspace: 'acme',
      lastWorkspace: 'acme',
      lastEmail: 'ana@acme.test',
      access: 'a',
      refresh: 'r',
      logoutMessage: null,
    });
    expect(session.user?.fullName).toBe('Ana Kos');
    expect(useViewingAsStore.getState().chosen).toBe(false);
  });

  it('signs out keeping the workspace and the prefills, with or without a message', () => {
    signIn();
    useViewingAsStore.getState().setUsers([{ id: 12 }], 'acme', 7);

    useSessionStore.getState().logout('Bye');
    expect(useSessionStore.getState()).toMatchObject({
      access: null,
      refresh: null,
      user: null,
      logoutMessage: 'Bye',
      workspace: 'acme',
      lastWorkspace: 'acme',
      lastEmail: 'ana@acme.test',
    });
    expect(useViewingAsStore.getState().users).toEqual([]);

    useSessionStore.getState().clearLogoutMessage();
    expect(useSessionStore.getState().logoutMessage).toBeNull();
    useSessionStore.getState().logout();
    expect(useSessionStore.getState().logoutMessage).toBeNull();
  });

  it('replaces tokens and workspace, and patches the user only when there is one', () => {
    signIn();
    const { setTokens, setWorkspace, patchUser } = useSessionStore.getState();
    setTokens('a2', 'r2');
    setWorkspace('beta');
    patchUser({ mustChangePassword: false, firstName: 'Anna' });
    const session = useSessionStore.getState();
    expect([session.access, session.refresh, session.workspace]).toEqual(['a2', 'r2', 'beta']);
    expect(session.user).toMatchObject({ firstName: 'Anna', lastName: 'Kos', id: 7 });

    session.logout();
    useSessionStore.getState().patchUser({ firstName: 'Ghost' });
    expect(useSessionStore.getState().user).toBeNull();
  });

  it('persists the bare state under "vantlock.auth" and resumes it after a restart', async () => {
    signIn();
    const stored = JSON.parse(localStorage.getItem(SESSION_STORAGE_KEY) ?? 'null') as Record<
      string,
      unknown
    >;
    expect(Object.keys(stored).sort()).toEqual([
      'access',
      'lastEmail',
      'lastWorkspace',
      'logoutMessage',
      'refresh',
      'user',
      'workspace',
    ]);
    expect(stored).toMatchObject({
      workspace: 'acme',
      access: 'access-1',
      user: { id: 7, email: 'ana@acme.test' },
    });

    useSessionStore.setState({ access: null, user: null, workspace: null });
    localStorage.setItem(SESSION_STORAGE_KEY, JSON.stringify(stored));
    await useSessionStore.persist.rehydrate();
    expect(useSessionStore.getState()).toMatchObject({
      workspace: 'acme',
      access: 'access-1',
      user: { id: 7 },
    });
  });
});
