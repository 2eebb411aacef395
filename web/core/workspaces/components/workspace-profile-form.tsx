import { useQuery } from '@tanstack/react-query';
import { useMemo, useState, type FormEvent } from 'react';

import { ErrorBox, LoadingBox } from '../../ui/boxes';
import { Button } from '../../ui/button';
import { Field } from '../../ui/form-row';
import { Select, TextInput } from '../../ui/inputs';
import { toast } from '../../ui/ui-store';
import {
  useSaveWorkspaceProfile,
  workspaceProfileQuery,
  type WorkspaceProfile,
  type WorkspaceProfileChange,
} from '../api/workspace-profile';
import { computerTimeZone, knownTimeZones } from '../time-zones';

import './settings-form.css';

const NAME_MAX_LENGTH = 64;

function editable(profile: WorkspaceProfile): WorkspaceProfileChange {
  return {
    name: profile.name,
    website: profile.website,
    company_size: profile.company_size,
    timezone: profile.timezone,
  };
}

function sameValues(a: WorkspaceProfileChange, b: WorkspaceProfileChange): boolean {
  return (
    a.name === b.name &&
    a.website === b.website &&
    a.company_size === b.company_size &&
    a.timezone === b.timezone
  );
}

/** The choices, with the current value kept even when the list does not hold it. */
function withCurrent(values: readonly string[], current: string): readonly string[] {
  return current === '' || values.includes(current) ? values : [current, ...values];
}

function ProfileEditor({ profile }: { profile: WorkspaceProfile }) {
  const save = useSaveWorkspaceProfile();
  const [loaded, setLoaded] = useState<WorkspaceProfileChange>(() => editable(profile));
  const [values, setValues] = useState<WorkspaceProfileChange>(loaded);
  const zones = useMemo(() => knownTimeZones(), []);
  const computerZone = useMemo(() => computerTimeZone(), []);

  const readOnly = !profile.can_edit;
  const changed = !sameValues(values, loaded);
  const nameBlank = values.name.trim() === '';

  const set = (field: keyof WorkspaceProfileChange) => (value: string) => {
    setValues((current) => ({ ...current, [field]: value }));
  };

  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    if (readOnly || !changed || nameBlank) return;
    save.mutate(values, {
      onSuccess: (saved) => {
        const next = editable(saved);
        setLoaded(next);
        setValues(next);
        toast.success('Workspace updated', saved.name);
      },
      onError: (error) => {
        toast.error('Could not save', error.message);
      },
    });
  };

  return (
    <form
      className="vl-settings-form"
      aria-labelledby="workspace-profile-title"
      onSubmit={onSubmit}
    >
      <h2 id="workspace-profile-title">Workspace profile</h2>
      <p className="vl-settings-form__text">
        Shown on invites, e-mails and exports. Workspace id <code>{profile.workspace}</code>{' '}
        can&apos;t be changed.
        {readOnly && " Read-only: your role can't change workspace settings."}
      </p>
      <fieldset className="vl-settings-form__fields" disabled={readOnly}>
        <Field label="Company name" error={nameBlank ? 'Required' : undefined}>
          <TextInput
            value={values.name}
            maxLength={NAME_MAX_LENGTH}
            onChange={(event) => {
              set('name')(event.target.value);
            }}
          />
        </Field>
        <Field label="Website">
          <TextInput
            value={values.website}
            placeholder="acme.com"
            onChange={(event) => {
              set('website')(event.target.value);
            }}
          />
        </Field>
        <Field label="Company size">
          <Select
            value={values.company_size}
            onChange={(event) => {
              set('company_size')(event.target.value);
            }}
          >
            <option value="">Not set</option>
            {withCurrent(profile.sizes, values.company_size).map((size) => (
              <option key={size} value={size}>
                {`${size} employees`}
              </option>
            ))}
          </Select>
        </Field>
        <Field
          label="Default time zone"
          help="Used for e-mail schedules and the calendar unless a user picks their own zone in Profile."
        >
          <Select
            value={values.timezone}
            onChange={(event) => {
              set('timezone')(event.target.value);
            }}
          >
            <option value="">{`Not set (each user's computer zone: ${computerZone})`}</option>
            {withCurrent(zones, values.timezone).map((zone) => (
              <option key={zone} value={zone}>
                {zone}
              </option>
            ))}
          </Select>
        </Field>
      </fieldset>
      {!readOnly && (
        <div className="vl-settings-form__actions">
          <Button
            disabled={!changed || save.isPending}
            onClick={() => {
              setValues(loaded);
            }}
          >
            Reset
          </Button>
          <Button
            type="submit"
            variant="primary"
            disabled={!changed || nameBlank}
            loading={save.isPending}
          >
            Save
          </Button>
        </div>
      )}
    </form>
  );
}

/** The "Workspace" tab of the configuration screens. */
export function WorkspaceProfileForm() {
  const profile = useQuery(workspaceProfileQuery());
  if (profile.isPending) return <LoadingBox />;
  if (profile.isError) {
    return (
      <ErrorBox
        error={profile.error}
        onRetry={() => {
          void profile.refetch();
        }}
      />
    );
  }
  return <ProfileEditor profile={profile.data} />;
}
