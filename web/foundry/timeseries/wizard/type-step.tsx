import { useMutation } from '@tanstack/react-query';
import { useState } from 'react';

import { errorMessage } from '../../../core/ui/boxes';
import { Button } from '../../../core/ui/button';
import { FormRow } from '../../../core/ui/form-row';
import { TextInput } from '../../../core/ui/inputs';
import { SingleSelect } from '../../../core/ui/single-select';
import { toast } from '../../../core/ui/ui-store';
import { downloadSeriesSample, type SourceFileType } from '../../api/series';
import { AddCalculatedField } from '../../entities/wizard/column-table';
import { ImportZone } from '../../import/components/import-zone';
import { AGGREGATIONS, SOURCE_FILE_TYPES, sourceTypeChoices } from '../series-texts';
import { FieldTable } from './field-table';
import { PreviewFileButton } from './preview-file-button';
import { isEditing, withDisplayName, withImportedFile, type SeriesDraft } from './series-draft';
import type { TypeStepErrors } from './validation';

const TYPE_HINT =
  'What the file holds. Metric: numbers over time; Outcome: results such as renewals or churn; Survey: NPS/CSAT answers; Textual: free text; Activity History: emails and meetings.';
const AGGREGATION_HINT =
  'Event Level: one row per event (e.g. each login). Agg. Level: already summarised per id and period (e.g. monthly logins).';
const SOURCE_TYPE_HINT =
  'The business category of the data. It decides where it appears in Maturity and which suggestions you get.';

type Update = (update: (draft: SeriesDraft) => SeriesDraft) => void;

function SampleLink({ type }: { type: SourceFileType }) {
  const sample = useMutation({
    mutationFn: () => downloadSeriesSample(type),
    onError: (error) => {
      toast.error('Download failed', errorMessage(error));
    },
  });
  return (
    <Button
      variant="link"
      size="sm"
      loading={sample.isPending}
      onClick={() => {
        sample.mutate();
      }}
    >
      Download sample file
    </Button>
  );
}

export interface TypeStepProps {
  draft: SeriesDraft;
  onChange: Update;
  /** Shown once "Next" was pressed on this step. */
  errors: TypeStepErrors;
}

/** The file, the names, what the file holds and how its fields read. */
export function TypeStep({ draft, onChange, errors }: TypeStepProps) {
  const editing = isEditing(draft);
  const [showFields, setShowFields] = useState(false);
  const fieldsShown = showFields || errors.fields !== undefined;

  return (
    <div className="entity-wizard__fields">
      {!editing && (
        <FormRow label="Upload Data" required error={errors.file}>
          <ImportZone
            use="timeseries"
            value={
              draft.imported === null
                ? null
                : { ...draft.imported, file: draft.filter?.result.file ?? draft.imported.file }
            }
            onChange={(imported) => {
              onChange((current) => withImportedFile(current, imported));
            }}
          />
        </FormRow>
      )}
      <FormRow label="Foundry Display Name" required help="Item name" error={errors.displayName}>
        <TextInput
          value={draft.displayName}
          onChange={(event) => {
            const { value } = event.target;
            onChange((current) => withDisplayName(current, value));
          }}
        />
      </FormRow>
      <FormRow
        label="Foundry Object Name"
        help={editing ? "Can't change after creation." : 'Auto Generated based on Display Name'}
        error={errors.objectName}
      >
        <TextInput
          className="entity-wizard__mono"
          value={draft.objectName}
          disabled={editing}
          onChange={(event) => {
            const { value } = event.target;
            onChange((current) => ({ ...current, objectName: value, objectNameTyped: true }));
          }}
        />
      </FormRow>
      <FormRow label="Source File Type" required hint={TYPE_HINT} error={errors.sourceFileType}>
        <SingleSelect
          placeholder="Select Type"
          searchable={false}
          options={SOURCE_FILE_TYPES}
          value={draft.sourceFileType}
          disabled={editing}
          onChange={(sourceFileType) => {
            onChange((current) => ({ ...current, sourceFileType }));
          }}
        />
        {draft.sourceFileType !== null && <SampleLink type={draft.sourceFileType} />}
      </FormRow>
      <FormRow label="Aggregation" required hint={AGGREGATION_HINT} error={errors.aggregation}>
        <SingleSelect
          placeholder="Select Aggregation"
          searchable={false}
          options={AGGREGATIONS}
          value={draft.aggregation}
          onChange={(aggregation) => {
            onChange((current) => ({ ...current, aggregation }));
          }}
        />
      </FormRow>
      <FormRow label="Source Type" required hint={SOURCE_TYPE_HINT} error={errors.sourceType}>
        <SingleSelect
          placeholder="Select Source Type"
          options={sourceTypeChoices(draft.sourceType ?? '')}
          value={draft.sourceType}
          onChange={(sourceType) => {
            onChange((current) => ({ ...current, sourceType }));
          }}
        />
      </FormRow>
      {(draft.columns.length > 0 || editing) && (
        <div className="entity-wizard__map">
          <div className="entity-wizard__tools">
            {draft.columns.length > 0 && (
              <Button
                size="sm"
                aria-expanded={fieldsShown}
                onClick={() => {
                  setShowFields(!fieldsShown);
                }}
              >
                {fieldsShown ? 'Hide Fields' : 'Show Fields'}
              </Button>
            )}
            {editing && <PreviewFileButton draft={draft} />}
          </div>
          {fieldsShown && (
            <>
              <FieldTable draft={draft} onChange={onChange} />
              {errors.fields !== undefined && (
                <p className="vl-field__error" role="alert">
                  {errors.fields}
                </p>
              )}
              <AddCalculatedField
                columns={draft.columns}
                onAdd={(column) => {
                  onChange((current) => ({ ...current, columns: [...current.columns, column] }));
                }}
              />
            </>
          )}
        </div>
      )}
    </div>
  );
}
