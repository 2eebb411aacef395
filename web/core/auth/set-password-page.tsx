import { useState, type FormEvent } from 'react';
import { Navigate, useLocation, useNavigate } from 'react-router-dom';

import { useSessionStore } from '../session/session-store';
import type { SessionUser } from '../session/user-record';
import { Button } from '../ui/button';
import { Field } from '../ui/form-row';
import { TextInput } from '../ui/inputs';
import { Notice } from '../workspaces/components/notice';
import { setOwnPassword, updateOwnProfile } from './auth-api';
import { LOGIN_ROUTE, cameFrom, cameFromState, destinationAfterSignIn } from './came-from';
import { failureText } from './failure-text';
import { NameFields, NewPasswordFields } from './account-fields';
import { passwordProblem } from './password-rule';

import './auth-pages.css';

function PasswordStep({ onDone }: { onDone: () => void }) {
  const [temporary, setTemporary] = useState('');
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
      await setOwnPassword(temporary, password, confirmation);
      useSessionStore.getState().patchUser({ mustChangePassword: false });
      onDone();
    } catch (failure) {
      setError(failureText(failure, 'Could not change the password'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <form
      className="vl-auth-form"
      aria-labelledby="set-password-heading"
      onSubmit={(event) => void onSubmit(event)}
    >
      <h1 id="set-password-heading">Set a new password</h1>
      <p className="vl-auth-form__text">
        You signed in with a password someone else issued. Choose your own before continuing.
      </p>
      {error !== null && <Notice tone="error">{error}</Notice>}
      <Field label="Temporary password">
        <TextInput
          type="password"
          required
          autoComplete="current-password"
          value={temporary}
          onChange={(event) => {
            setTemporary(event.target.value);
          }}
        />
      </Field>
      <NewPasswordFields
        label="New password"
        password={password}
        confirmation={confirmation}
        onPasswordChange={setPassword}
        onConfirmationChange={setConfirmation}
      />
      <Button type="submit" variant="primary" fullWidth loading={busy}>
        Set password
      </Button>
    </form>
  );
}

function ProfileStep({ user, onDone }: { user: SessionUser; onDone: () => void }) {
  const [firstName, setFirstName] = useState(user.firstName);
  const [lastName, setLastName] = useState(user.lastName);
  const [title, setTitle] = useState('');
  const [department, setDepartment] = useState('');
  const [busy, setBusy] = useState(false);

  const onSubmit = async (event: FormEvent) => {
    event.preventDefault();
    setBusy(true);
    const first = firstName.trim();
    const last = lastName.trim();
    try {
      await updateOwnProfile(user.id, {
        first_name: first,
        last_name: last,
        title: title.trim(),
        department: department.trim(),
      });
      useSessionStore
        .getState()
        .patchUser({ firstName: first, lastName: last, fullName: `${first} ${last}`.trim() });
    } catch {
      // The profile is optional and can be completed later on the profile screen; the session keeps
      // the names the server still has.
    }
    setBusy(false);
    onDone();
  };

  return (
    <form
      className="vl-auth-form"
      aria-labelledby="complete-profile-heading"
      onSubmit={(event) => void onSubmit(event)}
    >
      <h1 id="complete-profile-heading">Complete your profile</h1>
      <p className="vl-auth-form__text">
        Optional: teammates see this on tasks, notes and the Users list.
      </p>
      <NameFields
        firstName={firstName}
        lastName={lastName}
        onFirstNameChange={setFirstName}
        onLastNameChange={setLastName}
      />
      <Field label="Title">
        <TextInput
          placeholder="e.g. Customer Success Manager"
          autoComplete="organization-title"
          value={title}
          onChange={(event) => {
            setTitle(event.target.value);
          }}
        />
      </Field>
      <Field label="Department">
        <TextInput
          value={department}
          onChange={(event) => {
            setDepartment(event.target.value);
          }}
        />
      </Field>
      <Button type="submit" variant="primary" fullWidth loading={busy}>
        Save and continue
      </Button>
      <Button variant="link" disabled={busy} onClick={onDone}>
        Skip for now
      </Button>
    </form>
  );
}

/** The page at `/set-password`: a user whose password someone else issued picks their own. */
export function SetPasswordPage() {
  const navigate = useNavigate();
  const location = useLocation();
  const from = cameFrom(location.state);
  const user = useSessionStore((state) => state.user);
  const [step, setStep] = useState<'password' | 'profile'>('password');

  if (user === null) {
    return <Navigate to={LOGIN_ROUTE} replace state={cameFromState(from)} />;
  }

  const carryOn = () => {
    navigate(destinationAfterSignIn(from), { replace: true });
  };

  return (
    <main className="vl-auth-page">
      {step === 'password' ? (
        <PasswordStep
          onDone={() => {
            setStep('profile');
          }}
        />
      ) : (
        <ProfileStep user={user} onDone={carryOn} />
      )}
    </main>
  );
}
