import { useQuery } from '@tanstack/react-query';
import { useState, type FormEvent } from 'react';
import { Link, Navigate, useLocation, useNavigate } from 'react-router-dom';

import { fetchWorkspaces, type WorkspaceEntry, type WorkspaceList } from '../api/local-api';
import { useSessionStore } from '../session/session-store';
import { Button } from '../ui/button';
import { Field } from '../ui/form-row';
import { Select, TextInput } from '../ui/inputs';
import { signInToWorkspace } from '../workspaces/api/first-sign-in';
import { workspaceKeys } from '../workspaces/api/workspace-keys';
import { Notice } from '../workspaces/components/notice';
import { confirmReset, requestResetCode } from './auth-api';
import { BrandPanel } from './brand-panel';
import { cameFrom, cameFromState, destinationAfterSignIn } from './came-from';
import { failureText } from './failure-text';
import { NewPasswordFields } from './account-fields';

import './auth-pages.css';

export const WORKSPACE_LIST_FRESH_MS = 10_000;

export type SignInMode = 'login' | 'forgot' | 'code';

export const CODE_SENT_TEXT =
  'If that account exists, a reset code was sent to it. On this computer the e-mail lands in the local Outbox folder (System & diagnostics shows where). The code expires in 30 minutes.';
export const PASSWORD_CHANGED_TEXT = 'Password changed. Sign in with your new password.';

function modeTexts(mode: SignInMode, email: string) {
  switch (mode) {
    case 'login':
      return {
        heading: 'Sign in',
        text: 'Choose a workspace and sign in with your account.',
        submit: 'Sign in',
      };
    case 'forgot':
      return {
        heading: 'Reset password',
        text: "We'll e-mail a one-time code to the account owner. Your password doesn't change until you enter it.",
        submit: 'Send reset code',
      };
    case 'code':
      return {
        heading: 'Reset password',
        text: `Enter the code sent to ${email.trim() === '' ? 'the account' : email.trim()} and choose a new password.`,
        submit: 'Set new password',
      };
  }
}

/** The entries of a list answer, or null when the answer is not a list at all. */
function entriesOf(list: WorkspaceList | null | undefined): WorkspaceEntry[] | null {
  if (typeof list !== 'object' || list === null || !Array.isArray(list.workspaces)) return null;
  return list.workspaces;
}

function WorkspaceOptions({
  loading,
  entries,
  chosen,
}: {
  loading: boolean;
  entries: WorkspaceEntry[] | null;
  chosen: string;
}) {
  if (loading) return <option value={chosen}>Loading…</option>;
  if (entries === null) {
    // The list could not be read: the remembered workspace can still be signed in to.
    return chosen === '' ? <option value="">No workspaces yet</option> : <option>{chosen}</option>;
  }
  if (entries.length === 0) return <option value="">No workspaces yet</option>;
  return entries.map((entry) => (
    <option key={entry.workspace} value={entry.workspace}>
      {entry.company} ({entry.workspace})
    </option>
  ));
}

/** The page at `/login`: sign-in, and the password reset by e-mailed code. */
export function SignInPage() {
  const navigate = useNavigate();
  const location = useLocation();
  const from = cameFrom(location.state);
  const logoutMessage = useSessionStore((state) => state.logoutMessage);

  const [mode, setMode] = useState<SignInMode>('login');
  const [workspace, setWorkspace] = useState(() => useSessionStore.getState().lastWorkspace ?? '');
  const [email, setEmail] = useState(() => useSessionStore.getState().lastEmail ?? '');
  const [password, setPassword] = useState('');
  const [code, setCode] = useState('');
  const [newPassword, setNewPassword] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [info, setInfo] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const list = useQuery({
    queryKey: workspaceKeys.localList(),
    queryFn: ({ signal }) => fetchWorkspaces(signal),
    staleTime: WORKSPACE_LIST_FRESH_MS,
  });
  const entries = list.isSuccess ? entriesOf(list.data) : null;
  // A remembered workspace that is no longer on the machine counts as no choice: the first entry
  // stands in, so what the list shows is what the form signs in to.
  const chosen =
    entries !== null && !entries.some((entry) => entry.workspace === workspace)
      ? (entries[0]?.workspace ?? '')
      : workspace;

  if (entries?.length === 0) return <Navigate to="/workspaces/new" replace />;

  const switchMode = (next: SignInMode) => {
    setMode(next);
    setError(null);
  };

  const submitMode = async () => {
    if (mode === 'forgot') {
      await requestResetCode(chosen, email);
      setInfo(CODE_SENT_TEXT);
      setMode('code');
      return;
    }
    if (mode === 'code') {
      if (newPassword !== confirmation) {
        setError("The passwords don't match.");
        return;
      }
      await confirmReset(chosen, email, code, newPassword);
      setInfo(PASSWORD_CHANGED_TEXT);
      setPassword('');
      setCode('');
      setNewPassword('');
      setConfirmation('');
      setMode('login');
      return;
    }
    const answer = await signInToWorkspace(chosen, email, password);
    const session = useSessionStore.getState();
    session.login(chosen, answer);
    session.clearLogoutMessage();
    if (answer.must_change_password === true) {
      navigate('/set-password', { replace: true, state: cameFromState(from) });
    } else {
      navigate(destinationAfterSignIn(from), { replace: true });
    }
  };

  const onSubmit = async (event: FormEvent) => {
    event.preventDefault();
    setError(null);
    setInfo(null);
    if (chosen === '') {
      setError('Choose a workspace.');
      return;
    }
    setBusy(true);
    try {
      await submitMode();
    } catch (failure) {
      setError(failureText(failure, 'Sign in failed'));
    } finally {
      setBusy(false);
    }
  };

  const texts = modeTexts(mode, email);

  return (
    <div className="vl-split-page">
      <BrandPanel />
      <main className="vl-split-page__main">
        <form
          className="vl-auth-form"
          aria-labelledby="sign-in-heading"
          onSubmit={(event) => void onSubmit(event)}
        >
          <h2 id="sign-in-heading">{texts.heading}</h2>
          <p className="vl-auth-form__text">{texts.text}</p>

          {logoutMessage !== null && <Notice tone="info">{logoutMessage}</Notice>}
          {error !== null && <Notice tone="error">{error}</Notice>}
          {info !== null && <Notice tone="success">{info}</Notice>}

          <Field
            label="Workspace"
            error={list.isError ? failureText(list.error, 'Could not read the workspaces') : null}
          >
            <Select
              value={chosen}
              disabled={list.isPending}
              onChange={(event) => {
                setWorkspace(event.target.value);
              }}
            >
              <WorkspaceOptions loading={list.isPending} entries={entries} chosen={chosen} />
            </Select>
          </Field>
          {list.isError && (
            <Button
              variant="link"
              size="sm"
              onClick={() => {
                void list.refetch();
              }}
            >
              Try again
            </Button>
          )}

          <Field label="Email">
            <TextInput
              type="email"
              required
              autoComplete="username"
              value={email}
              onChange={(event) => {
                setEmail(event.target.value);
              }}
            />
          </Field>

          {mode === 'login' && (
            <Field label="Password">
              <TextInput
                type="password"
                required
                autoComplete="current-password"
                value={password}
                onChange={(event) => {
                  setPassword(event.target.value);
                }}
              />
            </Field>
          )}

          {mode === 'code' && (
            <>
              <Field label="Reset code" help="8 characters, e.g. ABCD-2345">
                <TextInput
                  required
                  autoComplete="one-time-code"
                  spellCheck={false}
                  value={code}
                  onChange={(event) => {
                    setCode(event.target.value.toUpperCase());
                  }}
                />
              </Field>
              <NewPasswordFields
                label="New password"
                minLength={8}
                password={newPassword}
                confirmation={confirmation}
                onPasswordChange={setNewPassword}
                onConfirmationChange={setConfirmation}
              />
            </>
          )}

          <Button type="submit" variant="primary" fullWidth loading={busy}>
            {texts.submit}
          </Button>

          <div className="vl-auth-form__links">
            {mode === 'login' ? (
              <Button
                variant="link"
                onClick={() => {
                  switchMode('forgot');
                }}
              >
                Forgot password?
              </Button>
            ) : (
              <Button
                variant="link"
                onClick={() => {
                  switchMode('login');
                }}
              >
                Back to sign in
              </Button>
            )}
            {mode === 'forgot' && (
              <Button
                variant="link"
                onClick={() => {
                  switchMode('code');
                }}
              >
                I have a code
              </Button>
            )}
            <Link to="/workspaces/new">Create a new workspace</Link>
          </div>
        </form>
      </main>
    </div>
  );
}
