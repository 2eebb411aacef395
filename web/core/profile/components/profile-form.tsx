import { useMemo, useState, type FormEvent } from 'react';

import type { UserId } from '../../api/viewing-as-store';
import { RichTextEditor } from '../../editor/rich-text-editor';
import { storedTextToHtml } from '../../editor/sanitize-html';
import { Button } from '../../ui/button';
import { Field } from '../../ui/form-row';
import { Select, TextInput } from '../../ui/inputs';
import { toast } from '../../ui/ui-store';
import { computerTimeZone, knownTimeZones } from '../../workspaces/time-zones';
import { useSaveProfile, type ProfileFields, type ProfileRecord } from '../api/profile';
import { FIRST_NAME_ERROR, mobileError } from '../profile-rules';

type Edits = Partial<ProfileFields>;

const SIGNATURE_MIN_HEIGHT = 70;

function loadedFields(profile: ProfileRecord): ProfileFields {
  return {
    first_name: profile.first_name,
    last_name: profile.last_name,
    title: profile.title,
    department: profile.department,
    mobile: profile.mobile,
    timezone: profile.timezone,
    email_signature: profile.email_signature,
  };
}

/** The zones offered, with the user's own kept even when this computer does not list it. */
function zoneChoices(zones: readonly string[], current: string | null): readonly string[] {
  return current === null || zones.includes(current) ? zones : [current, ...zones];
}

export function ProfileForm({ id, profile }: { id: UserId; profile: ProfileRecord }) {
  const save = useSaveProfile(id);
  const [edits, setEdits] = useState<Edits>({});
  const zones = useMemo(() => knownTimeZones(), []);
  const computerZone = useMemo(() => computerTimeZone(), []);

  const loaded = loadedFields(profile);
  const shown: ProfileFields = { ...loaded, ...edits };
  const pending = Object.keys(edits).length > 0;
  const firstNameError = pending && shown.first_name.trim() === '' ? FIRST_NAME_ERROR : undefined;
  const mobileProblem = mobileError(shown.mobile);
  const invalid = firstNameError !== undefined || mobileProblem !== undefined;
  // The editor shows the stored signature as HTML; until the user edits it, that stays what is stored.
  const editedSignature = edits.email_signature;
  const storedSignature = profile.email_signature;
  const signatureHtml = useMemo(
    () => editedSignature ?? storedTextToHtml(storedSignature),
    [editedSignature, storedSignature],
  );

  const edit = <K extends keyof ProfileFields>(field: K, value: ProfileFields[K]) => {
    setEdits((current) => {
      const others = Object.fromEntries(
        Object.entries(current).filter(([key]) => key !== field),
      ) as Edits;
      // Typing a field back to what is stored is no longer an edit.
      return value === loaded[field] ? others : { ...others, [field]: value };
    });
  };

  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    if (!pending || invalid) return;
    save.mutate(edits, {
      onSuccess: () => {
        toast.success('Profile updated');
        setEdits({});
      },
      onError: (error) => {
        toast.error('Could not save profile', error.message);
      },
    });
  };

  return (
    <form className="profile-form" aria-label="Profile" onSubmit={onSubmit} noValidate>
      <div className="profile-form__grid">
        <Field label="First name" error={firstNameError}>
          <TextInput
            value={shown.first_name}
            autoComplete="given-name"
            onChange={(event) => {
              edit('first_name', event.target.value);
            }}
          />
        </Field>
        <Field label="Last name">
          <TextInput
            value={shown.last_name}
            autoComplete="family-name"
            onChange={(event) => {
              edit('last_name', event.target.value);
            }}
          />
        </Field>
        <Field label="Title">
          <TextInput
            value={shown.title}
            placeholder="e.g. VP Customer Success"
            onChange={(event) => {
              edit('title', event.target.value);
            }}
          />
        </Field>
        <Field label="Department">
          <TextInput
            value={shown.department}
            placeholder="e.g. Customer Success"
            onChange={(event) => {
              edit('department', event.target.value);
            }}
          />
        </Field>
        <Field label="Mobile" error={mobileProblem}>
          <TextInput
            value={shown.mobile}
            placeholder="10 digits"
            inputMode="numeric"
            autoComplete="tel"
            onChange={(event) => {
              edit('mobile', event.target.value);
            }}
          />
        </Field>
        <Field label="Time zone" help="Default for e-mail schedules and the calendar.">
          <Select
            value={shown.timezone ?? ''}
            onChange={(event) => {
              edit('timezone', event.target.value === '' ? null : event.target.value);
            }}
          >
            <option value="">{`Workspace default / this computer (${computerZone})`}</option>
            {zoneChoices(zones, shown.timezone).map((zone) => (
              <option key={zone} value={zone}>
                {zone}
              </option>
            ))}
          </Select>
        </Field>
        <Field label="Email">
          <TextInput value={profile.email} readOnly type="email" />
        </Field>
        <div className="profile-form__wide">
          <Field
            label="Email signature"
            help="Added to AI drafts, and to e-mails you write when “Add my signature” is ticked."
          >
            <RichTextEditor
              aria-label="Email signature"
              value={signatureHtml}
              placeholder="Best regards, …"
              minHeight={SIGNATURE_MIN_HEIGHT}
              onChange={(html) => {
                edit('email_signature', html);
              }}
            />
          </Field>
        </div>
      </div>
      <div className="profile-form__actions">
        <Button
          disabled={!pending || save.isPending}
          onClick={() => {
            setEdits({});
          }}
        >
          Reset
        </Button>
        <Button
          type="submit"
          variant="primary"
          disabled={!pending || invalid}
          loading={save.isPending}
        >
          Save changes
        </Button>
      </div>
    </form>
  );
}
