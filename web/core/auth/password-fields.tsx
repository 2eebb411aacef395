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
