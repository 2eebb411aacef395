import { useId, type ReactNode } from 'react';

import { FieldControlContext, type FieldControl } from './field-context';

import './form.css';

interface FieldTextsProps {
  help?: ReactNode;
  error?: ReactNode;
}

function hasText(node: ReactNode): boolean {
  return node !== undefined && node !== null && node !== false && node !== '';
}

/** The error takes the place of the help under the control. */
function useFieldTexts(
  { help, error }: FieldTextsProps,
  id: string | undefined,
): { control: FieldControl; note: ReactNode } {
  const generated = useId();
  const controlId = id ?? `${generated}-control`;
  const noteId = `${generated}-note`;
  const invalid = hasText(error);
  let note: ReactNode = null;
  if (invalid) {
    note = (
      <p id={noteId} className="vl-field__error">
        {error}
      </p>
    );
  } else if (hasText(help)) {
    note = (
      <p id={noteId} className="vl-field__help">
        {help}
      </p>
    );
  }
  return {
    control: { controlId, describedBy: note === null ? undefined : noteId, invalid },
    note,
  };
}

export interface FormRowProps extends FieldTextsProps {
  label: ReactNode;
  /** Appends " *" to the label. */
  required?: boolean;
  /** Shown as a round "?" whose tooltip is this text. */
  hint?: string;
  labelWidth?: number;
  contentWidth?: number;
  /** Id of the control, when it is not one of the kit's own (those pick it up by themselves). */
  id?: string;
  children: ReactNode;
}

/** A label column beside the control, with help or error under the control. */
export function FormRow({
  label,
  required = false,
  help,
  error,
  hint,
  labelWidth = 230,
  contentWidth = 700,
  id,
  children,
}: FormRowProps) {
  const { control, note } = useFieldTexts({ help, error }, id);
  return (
    <div className="vl-form-row">
      <div className="vl-form-row__label" style={{ width: labelWidth }}>
        <label htmlFor={control.controlId}>
          {label}
          {required && ' *'}
        </label>
        {hint !== undefined && (
          <span className="vl-hint" role="img" aria-label={hint} title={hint} tabIndex={0}>
            ?
          </span>
        )}
      </div>
      <div className="vl-form-row__content" style={{ maxWidth: contentWidth }}>
        <FieldControlContext.Provider value={control}>{children}</FieldControlContext.Provider>
        {note}
      </div>
    </div>
  );
}

export interface FieldProps extends FieldTextsProps {
  label: ReactNode;
  id?: string;
  children: ReactNode;
}

/** A label above its control, with help or error under it. */
export function Field({ label, help, error, id, children }: FieldProps) {
  const { control, note } = useFieldTexts({ help, error }, id);
  return (
    <div className="vl-field">
      <label className="vl-field__label" htmlFor={control.controlId}>
        {label}
      </label>
      <FieldControlContext.Provider value={control}>{children}</FieldControlContext.Provider>
      {note}
    </div>
  );
}
