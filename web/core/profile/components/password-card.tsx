import { useState, type FormEvent } from 'react';

import { Button } from '../../ui/button';
import { Card } from '../../ui/card';
import { Field } from '../../ui/form-row';
import { TextInput } from '../../ui/inputs';
import { toast } from '../../ui/ui-store';
import { useChangePassword } from '../api/password';
import { PASSWORD_RULE, PASSWORDS_DIFFER, passwordError } from '../profile-rules';

const EMPTY = { current: '', next: '', confirmation: '' };

export function PasswordCard() {
  const change = useChangePassword();
  const [values, setValues] = useState(EMPTY);
  const error = passwordError(values.next, values.confirmation);
  const filled = values.current !== '' && values.next !== '' && values.confirmation !== '';

  const set = (field: keyof typeof EMPTY) => (value: string) => {
    setValues((current) => ({ ...current, [field]: value }));
  };

  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    if (!filled || error !== undefined) return;
    change.mutate(
      { old_password: values.current, password: values.next, confirmPassword: values.confirmation },
      {
        onSuccess: () => {
          toast.success('Password changed');
          setValues(EMPTY);
        },
        onError: (failure) => {
          toast.error('Could not change password', failure.message);
        },
      },
    );
  };

  return (
    <Card title="Change password">
      <form className="profile-page__password" aria-label="Change password" onSubmit={onSubmit}>
        <Field label="Current password">
          <TextInput
            type="password"
            autoComplete="current-password"
            value={values.current}
            onChange={(event) => {
              set('current')(event.target.value);
            }}
          />
        </Field>
        <Field
          label="New password"
          help={PASSWORD_RULE}
          error={error === PASSWORD_RULE ? error : undefined}
        >
          <TextInput
            type="password"
            autoComplete="new-password"
            value={values.next}
            onChange={(event) => {
              set('next')(event.target.value);
            }}
          />
        </Field>
        <Field label="Confirm new password" error={error === PASSWORDS_DIFFER ? error : undefined}>
          <TextInput
            type="password"
            autoComplete="new-password"
            value={values.confirmation}
            onChange={(event) => {
              set('confirmation')(event.target.value);
            }}
          />
        </Field>
        <div className="profile-page__actions">
          <Button
            type="submit"
            variant="primary"
            disabled={!filled || error !== undefined}
            loading={change.isPending}
          >
            Update password
          </Button>
        </div>
      </form>
    </Card>
  );
}
