import { useCallback, useState, type FormEvent } from 'react';
import { Link, useNavigate } from 'react-router-dom';

import { Button } from '../../ui/button';
import { Field } from '../../ui/form-row';
import { Select, TextInput } from '../../ui/inputs';
import {
  COMPANY_SIZES,
  EMPTY_CREATION_FORM,
  validateCreation,
  type CreationErrors,
  type CreationField,
  type CreationForm,
} from '../creation-rules';
import { useWorkspaceCreation } from '../use-workspace-creation';
import { CreationProgress } from './creation-progress';
import { Notice } from './notice';

// The identity screens' two-column page and form styles, shared with this page.
import '../../auth/auth-pages.css';
import './create-workspace-page.css';

export const LANDING_ROUTE = '/home/focus';

/** The page at `/workspaces/new`, outside the signed-in layout. */
export function CreateWorkspacePage() {
  const navigate = useNavigate();
  const onSignedIn = useCallback(() => {
    navigate(LANDING_ROUTE, { replace: true });
  }, [navigate]);
  const { state, submit } = useWorkspaceCreation(onSignedIn);

  const [form, setForm] = useState<CreationForm>(EMPTY_CREATION_FORM);
  // Field rules show once the user has tried to submit, then follow the typing.
  const [attempted, setAttempted] = useState(false);
  const busy = state.phase !== 'idle';

  const ownErrors = attempted ? validateCreation(form) : {};
  const errors: CreationErrors = { ...state.fieldErrors, ...ownErrors };

  const change = (field: CreationField) => (value: string) => {
    setForm((current) => ({ ...current, [field]: value }));
  };

  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    setAttempted(true);
    if (Object.keys(validateCreation(form)).length > 0) return;
    submit(form);
  };

  return (
    <div className="vl-split-page">
      <aside className="vl-split-page__brand">
        <h1>Create your workspace.</h1>
        <p>
          A workspace is a fully isolated database for one company: entities, time series, boards,
          scorecards and users all live inside it. You can create as many as you like and switch
          between them at sign-in.
        </p>
        <p className="vl-create-workspace__note">
          Provisioning runs all database migrations for the new tenant, which takes about a minute.
        </p>
        <footer className="vl-split-page__footer">
          Embedded PostgreSQL · one database per workspace
        </footer>
      </aside>

      <main className="vl-split-page__main">
        <form
          className="vl-auth-form"
          aria-labelledby="create-workspace-heading"
          noValidate
          onSubmit={onSubmit}
        >
          <h2 id="create-workspace-heading">New workspace</h2>
          <p>You will be the administrator of this workspace.</p>

          {state.error !== null && <Notice tone="error">{state.error}</Notice>}

          <fieldset className="vl-create-workspace__fields" disabled={busy}>
            <Field label="Company name" error={errors.company}>
              <TextInput
                value={form.company}
                autoComplete="organization"
                onChange={(event) => {
                  change('company')(event.target.value);
                }}
              />
            </Field>
            <div className="vl-auth-form__pair">
              <Field label="First name" error={errors.first_name}>
                <TextInput
                  value={form.first_name}
                  autoComplete="given-name"
                  onChange={(event) => {
                    change('first_name')(event.target.value);
                  }}
                />
              </Field>
              <Field label="Last name" error={errors.last_name}>
                <TextInput
                  value={form.last_name}
                  autoComplete="family-name"
                  onChange={(event) => {
                    change('last_name')(event.target.value);
                  }}
                />
              </Field>
            </div>
            <Field label="Work email" error={errors.email}>
              <TextInput
                type="email"
                value={form.email}
                autoComplete="email"
                onChange={(event) => {
                  change('email')(event.target.value);
                }}
              />
            </Field>
            <Field label="Password" help="At least 6 characters" error={errors.password}>
              <TextInput
                type="password"
                value={form.password}
                autoComplete="new-password"
                onChange={(event) => {
                  change('password')(event.target.value);
                }}
              />
            </Field>
            <Field label="Company size" error={errors.company_size}>
              <Select
                value={form.company_size}
                onChange={(event) => {
                  change('company_size')(event.target.value);
                }}
              >
                {COMPANY_SIZES.map((size) => (
                  <option key={size} value={size}>
                    {size}
                  </option>
                ))}
              </Select>
            </Field>
          </fieldset>

          {busy && <CreationProgress job={state.job} />}

          <Button type="submit" variant="primary" fullWidth loading={busy}>
            Create workspace
          </Button>
          <p className="vl-create-workspace__switch">
            <Link to="/login">Already have a workspace? Sign in</Link>
          </p>
        </form>
      </main>
    </div>
  );
}
