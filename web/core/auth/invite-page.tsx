import { useQuery } from '@tanstack/react-query';
import { useState, type FormEvent, type ReactNode } from 'react';
import { Link, useNavigate, useSearchParams } from 'react-router-dom';

import { useSessionStore } from '../session/session-store';
import { Button } from '../ui/button';
import { Spinner } from '../ui/spinner';
import { signInToWorkspace } from '../workspaces/api/first-sign-in';
import { Notice } from '../workspaces/components/notice';
import { acceptInvite, readInvite, type Invite } from './auth-api';
import { LOGIN_ROUTE } from './came-from';
import { failureText } from './failure-text';
import { NameFields, NewPasswordFields } from './account-fields';
import { passwordProblem } from './password-rule';

import './auth-pages.css';

export const inviteKey = (workspace: string, code: string) => ['invite', workspace, code] as const;

function InviteShell({ children }: { children: ReactNode }) {
  return <main className="vl-auth-page">{children}</main>;
}

/** A dead end of the invite link, with the way back to the sign-in. */
function InviteProblem({ title, text }: { title: string; text: string }) {
  return (
    <InviteShell>
      <section className="vl-auth-form" aria-labelledby="invite-problem-heading">
        <h1 id="invite-problem-heading">{title}</h1>
        <p className="vl-auth-form__text">{text}</p>
        <Link to={LOGIN_ROUTE}>Back to sign in</Link>
      </section>
    </InviteShell>
  );
}

function InviteForm({
  workspace,
  code,
  invite,
}: {
  workspace: string;
  code: string;
  invite: Invite;
}) {
  const navigate = useNavigate();
  const [firstName, setFirstName] = useState(invite.first_name);
  const [lastName, setLastName] = useState(invite.last_name);
  const [password, setPassword] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const onSubmit = async (event: FormEvent) => {
    event.preventDefault();
    setError(null);
    const problem = passwordProblem(password, confirmation);
    if (problem !== null) {
      setError(problem);
      return;
    }
    setBusy(true);
    try {
      await acceptInvite(workspace, {
        code,
        password,
        confirm_password: confirmation,
        first_name: firstName.trim(),
        last_name: lastName.trim(),
      });
      const answer = await signInToWorkspace(workspace, invite.email, password);
      useSessionStore.getState().login(workspace, answer);
      navigate('/profile?welcome=1', { replace: true });
    } catch (failure) {
      setError(failureText(failure, 'Could not accept the invite'));
    } finally {
      setBusy(false);
    }
  };

  const company = invite.company !== '' ? invite.company : workspace;

  return (
    <InviteShell>
      <form
        className="vl-auth-form"
        aria-labelledby="invite-heading"
        onSubmit={(event) => void onSubmit(event)}
      >
        <h1 id="invite-heading">Join {company}</h1>
        <p className="vl-auth-form__text">
          You were invited as {invite.email}. Choose a password to create your account.
        </p>
        {error !== null && <Notice tone="error">{error}</Notice>}
        <NameFields
          firstName={firstName}
          lastName={lastName}
          onFirstNameChange={setFirstName}
          onLastNameChange={setLastName}
        />
        <NewPasswordFields
          label="Password"
          password={password}
          confirmation={confirmation}
          onPasswordChange={setPassword}
          onConfirmationChange={setConfirmation}
        />
        <Button type="submit" variant="primary" fullWidth loading={busy}>
          Create my account
        </Button>
        <Link to={LOGIN_ROUTE}>I already have an account</Link>
      </form>
    </InviteShell>
  );
}

function InviteAcceptance({ workspace, code }: { workspace: string; code: string }) {
  const invite = useQuery({
    queryKey: inviteKey(workspace, code),
    queryFn: ({ signal }) => readInvite(workspace, code, signal),
    retry: false,
  });

  if (invite.isPending) {
    return (
      <InviteShell>
        <p className="vl-auth-checking" role="status">
          <Spinner size={20} />
          Checking invite…
        </p>
      </InviteShell>
    );
  }
  if (invite.isError || invite.data === null) {
    return (
      <InviteProblem
        title="Invite not valid"
        text="It was already used or withdrawn. Ask your admin to send a new one."
      />
    );
  }
  return <InviteForm workspace={workspace} code={code} invite={invite.data} />;
}

/** The page at `/invite?ws=<workspace>&code=<code>`, the link of the invitation e-mail. */
export function InvitePage() {
  const [params] = useSearchParams();
  const workspace = (params.get('ws') ?? '').trim();
  const code = (params.get('code') ?? '').trim();
  if (workspace === '' || code === '') {
    return (
      <InviteProblem
        title="Invite link incomplete"
        text="Open the link from your invite e-mail again."
      />
    );
  }
  // A new link gets a fresh form rather than one filled in for another invite.
  return <InviteAcceptance key={`${workspace}\n${code}`} workspace={workspace} code={code} />;
}
