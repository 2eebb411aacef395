// Fields a person fills in when they set up their own account.
import { Field } from '../ui/form-row';
import { TextInput } from '../ui/inputs';

export const NEW_PASSWORD_HELP = 'At least 8 characters, letters and numbers';

export interface NewPasswordFieldsProps {
  /** The first field's label; the confirmation's label is derived from it. */
  label: 'Password' | 'New password';
  password: string;
  confirmation: string;
  onPasswordChange: (value: string) => void;
  onConfirmationChange: (value: string) => void;
  /** Lets the browser refuse a short password before the form is sent. */
  minLength?: number;
}

/** A new password and its confirmation, the pair every screen that sets a password asks for. */
export function NewPasswordFields({
  label,
  password,
  confirmation,
  onPasswordChange,
  onConfirmationChange,
  minLength,
}: NewPasswordFieldsProps) {
  return (
    <>
      <Field label={label} help={NEW_PASSWORD_HELP}>
        <TextInput
          type="password"
          required
          minLength={minLength}
          autoComplete="new-password"
          value={password}
          onChange={(event) => {
            onPasswordChange(event.target.value);
          }}
        />
      </Field>
      <Field label={`Confirm ${label.toLowerCase()}`}>
        <TextInput
          type="password"
          required
          autoComplete="new-password"
          value={confirmation}
          onChange={(event) => {
            onConfirmationChange(event.target.value);
          }}
        />
      </Field>
    </>
  );
}

export interface NameFieldsProps {
  firstName: string;
  lastName: string;
  onFirstNameChange: (value: string) => void;
  onLastNameChange: (value: string) => void;
}

/** First name (required) and last name side by side, as a new account's owner fills them in. */
export function NameFields({
  firstName,
  lastName,
  onFirstNameChange,
  onLastNameChange,
}: NameFieldsProps) {
  return (
    <div className="vl-auth-form__pair">
      <Field label="First name">
        <TextInput
          required
          autoComplete="given-name"
          value={firstName}
          onChange={(event) => {
            onFirstNameChange(event.target.value);
          }}
        />
      </Field>
      <Field label="Last name">
        <TextInput
          autoComplete="family-name"
          value={lastName}
          onChange={(event) => {
            onLastNameChange(event.target.value);
          }}
        />
      </Field>
    </div>
  );
}
