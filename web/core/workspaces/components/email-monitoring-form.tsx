import { useQuery } from '@tanstack/react-query';
import { useState, type FormEvent } from 'react';

import { ErrorBox, LoadingBox } from '../../ui/boxes';
import { Button } from '../../ui/button';
import { Field } from '../../ui/form-row';
import { TextArea, TextInput } from '../../ui/inputs';
import { toast } from '../../ui/ui-store';
import {
  emailMonitoringQuery,
  useSaveEmailMonitoring,
  type EmailMonitoring,
} from '../api/email-monitoring';
import {
  DEFAULT_HISTORY_WEEKS,
  DEFAULT_SCAN_HOURS,
  validateMonitoring,
} from '../email-monitoring-rules';

import './settings-form.css';

interface MonitoringValues {
  hours: string;
  weeks: string;
  domains: string;
}

function formValues(settings: EmailMonitoring | undefined): MonitoringValues {
  return {
    hours: String(settings?.scan_frequency_hours ?? DEFAULT_SCAN_HOURS),
    weeks: String(settings?.scan_history_weeks ?? DEFAULT_HISTORY_WEEKS),
    domains: (settings?.domains ?? []).join('\n'),
  };
}

function MonitoringEditor({ settings }: { settings: EmailMonitoring }) {
  const save = useSaveEmailMonitoring();
  const [values, setValues] = useState<MonitoringValues>(() => formValues(settings));
  const errors = validateMonitoring(values.hours, values.weeks);
  const invalid = errors.hours !== undefined || errors.weeks !== undefined;
  const readOnly = !settings.can_edit;

  const set = (field: keyof MonitoringValues) => (value: string) => {
    setValues((current) => ({ ...current, [field]: value }));
  };

  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    if (readOnly || invalid) return;
    save.mutate(
      {
        scan_frequency_hours: Number(values.hours),
        scan_history_weeks: Number(values.weeks),
        domains: values.domains,
      },
      {
        onSuccess: (saved) => {
          setValues(formValues(saved));
          toast.success('E-mail monitoring saved');
        },
        onError: (error) => {
          toast.error('Could not save', error.message);
        },
      },
    );
  };

  return (
    <form className="vl-settings-form" aria-labelledby="email-monitoring-title" onSubmit={onSubmit}>
      <h2 id="email-monitoring-title">Unresponded e-mail monitoring</h2>
      <p className="vl-settings-form__text">
        Controls the &quot;customers waiting on a reply&quot; digests built from connected Gmail /
        Outlook mailboxes: how often mail is scanned, how far back, and which customer domains
        count.
        {!settings.configured && ' Not configured yet: defaults shown.'}
      </p>
      <fieldset className="vl-settings-form__fields" disabled={readOnly}>
        <Field label="Scan every (hours)" error={errors.hours}>
          <TextInput
            inputMode="numeric"
            value={values.hours}
            onChange={(event) => {
              set('hours')(event.target.value);
            }}
          />
        </Field>
        <Field label="Look back (weeks)" error={errors.weeks}>
          <TextInput
            inputMode="numeric"
            value={values.weeks}
            onChange={(event) => {
              set('weeks')(event.target.value);
            }}
          />
        </Field>
        <Field
          label="Customer domains"
          help="One per line, e.g. acme.com. Leave empty to consider every external sender."
        >
          <TextArea
            rows={5}
            value={values.domains}
            onChange={(event) => {
              set('domains')(event.target.value);
            }}
          />
        </Field>
      </fieldset>
      {!readOnly && (
        <div className="vl-settings-form__actions">
          <Button type="submit" variant="primary" disabled={invalid} loading={save.isPending}>
            Save
          </Button>
        </div>
      )}
    </form>
  );
}

/** The "E-mail monitoring" tab of the configuration screens. */
export function EmailMonitoringForm() {
  const settings = useQuery(emailMonitoringQuery());
  if (settings.isPending) return <LoadingBox />;
  if (settings.isError) {
    return (
      <ErrorBox
        error={settings.error}
        onRetry={() => {
          void settings.refetch();
        }}
      />
    );
  }
  return <MonitoringEditor settings={settings.data} />;
}
