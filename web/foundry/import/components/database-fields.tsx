import { Field } from '../../../core/ui/form-row';
import { Select, TextArea, TextInput } from '../../../core/ui/inputs';
import type { DatabaseEngine, DatabaseImportRequest, RefreshEvery } from '../api/import-sources';

import './import-zone.css';

const ENGINES: readonly { value: DatabaseEngine; label: string; port: number }[] = [
  { value: 'postgresql', label: 'PostgreSQL', port: 5432 },
  { value: 'redshift', label: 'Amazon Redshift', port: 5439 },
];

const REFRESH: readonly { value: RefreshEvery; label: string }[] = [
  { value: 'HOURLY', label: 'Hourly' },
  { value: 'DAILY', label: 'Daily' },
  { value: 'WEEKLY', label: 'Weekly' },
];

/** A database connection and query as typed: the import dialog and the source watch share it. */
export interface DatabaseForm {
  engine: DatabaseEngine;
  host: string;
  /** Digits only; empty means the engine's usual port. */
  port: string;
  database: string;
  user: string;
  password: string;
  every: RefreshEvery;
  query: string;
}

export const EMPTY_DATABASE_FORM: DatabaseForm = {
  engine: 'postgresql',
  host: '',
  port: '',
  database: '',
  user: '',
  password: '',
  every: 'DAILY',
  query: '',
};

function defaultPort(engine: DatabaseEngine): number {
  return ENGINES.find((candidate) => candidate.value === engine)?.port ?? 5432;
}

function isEngine(value: string): value is DatabaseEngine {
  return ENGINES.some((candidate) => candidate.value === value);
}

function isEvery(value: string): value is RefreshEvery {
  return REFRESH.some((candidate) => candidate.value === value);
}

/** Host, database name, user and query are all given. */
export function databaseFormReady(form: DatabaseForm): boolean {
  return [form.host, form.database, form.user, form.query].every((value) => value.trim() !== '');
}

/** What the server is sent: names trimmed, the usual port when none is typed. */
export function databaseRequest(form: DatabaseForm): DatabaseImportRequest {
  return {
    engine: form.engine,
    host: form.host.trim(),
    port: form.port === '' ? defaultPort(form.engine) : Number(form.port),
    database: form.database.trim(),
    user: form.user.trim(),
    query: form.query,
    every: form.every,
    // An empty field means "the password already saved", so it is not sent at all.
    ...(form.password === '' ? {} : { password: form.password }),
  };
}

export interface DatabaseFieldsProps {
  form: DatabaseForm;
  onChange: (form: DatabaseForm) => void;
  /** A password is already saved for this connection. */
  passwordStored: boolean;
}

export function DatabaseFields({ form, onChange, passwordStored }: DatabaseFieldsProps) {
  const set = <K extends keyof DatabaseForm>(field: K, value: DatabaseForm[K]) => {
    onChange({ ...form, [field]: value });
  };
  const text = (field: 'host' | 'database' | 'user' | 'password' | 'query') => ({
    value: form[field],
    onChange: (event: { target: { value: string } }) => {
      set(field, event.target.value);
    },
  });

  return (
    <>
      <Field label="Database">
        <Select
          value={form.engine}
          onChange={(event) => {
            if (isEngine(event.target.value)) set('engine', event.target.value);
          }}
        >
          {ENGINES.map((engine) => (
            <option key={engine.value} value={engine.value}>
              {engine.label}
            </option>
          ))}
        </Select>
      </Field>
      <div className="import-zone__pair">
        <Field label="Host">
          <TextInput {...text('host')} autoComplete="off" />
        </Field>
        <Field label="Port">
          <TextInput
            value={form.port}
            inputMode="numeric"
            placeholder={String(defaultPort(form.engine))}
            onChange={(event) => {
              set('port', event.target.value.replace(/\D/g, ''));
            }}
          />
        </Field>
      </div>
      <Field label="Database name">
        <TextInput {...text('database')} autoComplete="off" />
      </Field>
      <div className="import-zone__pair">
        <Field label="User">
          <TextInput {...text('user')} autoComplete="off" />
        </Field>
        <Field
          label="Password"
          help={
            passwordStored
              ? 'Leave blank to keep the saved password.'
              : 'Stored encrypted on this computer.'
          }
        >
          <TextInput {...text('password')} type="password" autoComplete="new-password" />
        </Field>
      </div>
      <Field label="Refresh" help="How often the query is re-run once saved.">
        <Select
          value={form.every}
          onChange={(event) => {
            if (isEvery(event.target.value)) set('every', event.target.value);
          }}
        >
          {REFRESH.map((every) => (
            <option key={every.value} value={every.value}>
              {every.label}
            </option>
          ))}
        </Select>
      </Field>
      <Field
        label="Table or SELECT query"
        help="Read-only: one SELECT (WITH … SELECT is fine) or a table name. Up to 200,000 rows."
      >
        <TextArea {...text('query')} rows={5} className="import-zone__code" />
      </Field>
    </>
  );
}
