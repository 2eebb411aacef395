import {
  type InputHTMLAttributes,
  type SelectHTMLAttributes,
  type TextareaHTMLAttributes,
} from 'react';

import { useFieldControl } from './field-context';

import './controls.css';

/** Id, description and invalid state from the surrounding form row, unless the caller sets them. */
function useFieldAttributes(props: {
  id?: string;
  'aria-describedby'?: string;
  'aria-invalid'?: InputHTMLAttributes<HTMLInputElement>['aria-invalid'];
  invalid?: boolean;
}) {
  const field = useFieldControl();
  const invalid = props.invalid === true || field?.invalid === true;
  return {
    id: props.id ?? field?.controlId,
    'aria-describedby': props['aria-describedby'] ?? field?.describedBy,
    'aria-invalid': props['aria-invalid'] ?? (invalid || undefined),
    invalid,
  };
}

function classNames(...names: (string | false | undefined)[]): string {
  return names.filter(Boolean).join(' ');
}

export interface TextInputProps extends Omit<InputHTMLAttributes<HTMLInputElement>, 'size'> {
  invalid?: boolean;
  small?: boolean;
}

export function TextInput({ invalid, small = false, className, ...rest }: TextInputProps) {
  const { invalid: shownInvalid, ...field } = useFieldAttributes({ ...rest, invalid });
  return (
    <input
      type="text"
      {...rest}
      {...field}
      className={classNames(
        'vl-input',
        small && 'vl-input--small',
        shownInvalid && 'is-invalid',
        className,
      )}
    />
  );
}

export interface SelectProps extends SelectHTMLAttributes<HTMLSelectElement> {
  invalid?: boolean;
}

export function Select({ invalid, className, children, ...rest }: SelectProps) {
  const { invalid: shownInvalid, ...field } = useFieldAttributes({ ...rest, invalid });
  return (
    <select
      {...rest}
      {...field}
      className={classNames('vl-input', 'vl-select', shownInvalid && 'is-invalid', className)}
    >
      {children}
    </select>
  );
}

export interface TextAreaProps extends TextareaHTMLAttributes<HTMLTextAreaElement> {
  invalid?: boolean;
}

export function TextArea({ invalid, className, ...rest }: TextAreaProps) {
  const { invalid: shownInvalid, ...field } = useFieldAttributes({ ...rest, invalid });
  return (
    <textarea
      {...rest}
      {...field}
      className={classNames('vl-input', 'vl-textarea', shownInvalid && 'is-invalid', className)}
    />
  );
}
