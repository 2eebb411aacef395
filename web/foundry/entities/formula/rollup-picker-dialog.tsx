import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';

import { ErrorBox, errorMessage, LoadingBox } from '../../../core/ui/boxes';
import { Dialog, DialogActions } from '../../../core/ui/dialog';
import { Field } from '../../../core/ui/form-row';
import { Select } from '../../../core/ui/inputs';
import {
  rollupPreviewQuery,
  rollupSourcesQuery,
  type RollupSource,
  type RollupSources,
} from '../../api/hierarchy';
import type { RollupItem } from './blocks';
import {
  AGGREGATION_HELP,
  allowedAggregations,
  defaultColumn,
  rollupItem,
  sourceLabel,
} from './rollup-rules';

const NOTHING_LINKED =
  "Nothing is linked below this entity. Add a lookup (this entity's key → the child object) or key a time series to it first.";

function valueText(value: unknown): string {
  if (value === null || value === undefined) return '—';
  if (typeof value === 'string' || typeof value === 'number' || typeof value === 'boolean') {
    return String(value);
  }
  return JSON.stringify(value);
}

function Preview({ entityId, rollup }: { entityId: string; rollup: RollupItem }) {
  const preview = useQuery(
    rollupPreviewQuery(entityId, { agg: rollup.agg, column: rollup.column, path: rollup.path }),
  );
  if (preview.isPending) return <LoadingBox label="Loading preview…" />;
  if (preview.isError) {
    return <p className="formula__preview-error">{errorMessage(preview.error)}</p>;
  }
  const { error, parents, rows } = preview.data;
  if (error !== null && error !== undefined && error !== '') {
    return <p className="formula__preview-error">{error}</p>;
  }
  return (
    <div className="formula__preview">
      <p>{`${parents} record(s) have linked values. Preview:`}</p>
      <table className="entity-table" aria-label="Rollup preview">
        <tbody>
          {rows.map((row) => (
            <tr key={row.record}>
              <td>{row.name}</td>
              <td>{valueText(row.value)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

interface Choice {
  source: number;
  column: string;
  agg: string;
}

/** The first choice for a source: its default column and the first aggregation that column takes. */
function choiceFor(answer: RollupSources, index: number, agg = ''): Choice {
  const source = answer.sources[index];
  const column = defaultColumn(source);
  const allowed = allowedAggregations(answer.aggregations, source, column);
  return {
    source: index,
    column: column?.name ?? '',
    agg: allowed.includes(agg) ? agg : (allowed[0] ?? ''),
  };
}

function RollupForm({
  entityId,
  answer,
  onClose,
  onInsert,
}: {
  entityId: string;
  answer: RollupSources;
  onClose: () => void;
  onInsert: (rollup: RollupItem) => void;
}) {
  const [choice, setChoice] = useState<Choice>(() => choiceFor(answer, 0));
  const source: RollupSource | undefined = answer.sources[choice.source];
  const column = source?.columns.find((entry) => entry.name === choice.column);
  const aggregations = allowedAggregations(answer.aggregations, source, column);
  const agg = aggregations.includes(choice.agg) ? choice.agg : (aggregations[0] ?? '');
  const rollup =
    source !== undefined && column !== undefined && agg !== ''
      ? rollupItem(agg, source, column)
      : null;

  return (
    <Dialog
      open
      size="lg"
      onClose={onClose}
      title="Add a rollup"
      footer={
        <DialogActions
          onCancel={onClose}
          action="Insert"
          disabled={rollup === null}
          onAction={() => {
            if (rollup !== null) onInsert(rollup);
          }}
        />
      }
    >
      <Field label="Linked object" help="Objects up to three lookups below this entity.">
        <Select
          value={String(choice.source)}
          onChange={(event) => {
            setChoice(choiceFor(answer, Number(event.target.value), agg));
          }}
        >
          {answer.sources.map((entry, index) => (
            // Two sources can share a label; their place in the answer tells them apart.
            <option key={index} value={String(index)}>
              {sourceLabel(entry)}
            </option>
          ))}
        </Select>
      </Field>
      <Field label="Column">
        <Select
          value={choice.column}
          onChange={(event) => {
            setChoice({ ...choice, column: event.target.value, agg });
          }}
        >
          {(source?.columns ?? []).map((entry) => (
            <option key={entry.name} value={entry.name}>
              {`${entry.label} · ${entry.data_type}`}
            </option>
          ))}
        </Select>
      </Field>
      <Field label="Aggregation" help={AGGREGATION_HELP[agg.toUpperCase()]}>
        <Select
          value={agg}
          onChange={(event) => {
            setChoice({ ...choice, agg: event.target.value });
          }}
        >
          {aggregations.map((entry) => (
            <option key={entry} value={entry}>
              {entry}
            </option>
          ))}
        </Select>
      </Field>
      {rollup !== null && <Preview entityId={entityId} rollup={rollup} />}
    </Dialog>
  );
}

export interface RollupPickerDialogProps {
  entityId: string;
  onClose: () => void;
  onInsert: (rollup: RollupItem) => void;
}

/** Picks an aggregate of a column of an object linked below the entity, with a preview. */
export function RollupPickerDialog({ entityId, onClose, onInsert }: RollupPickerDialogProps) {
  const sources = useQuery(rollupSourcesQuery(entityId));
  if (sources.isSuccess && sources.data.sources.length > 0) {
    return (
      <RollupForm entityId={entityId} answer={sources.data} onClose={onClose} onInsert={onInsert} />
    );
  }
  let body;
  if (sources.isPending) body = <LoadingBox />;
  else if (sources.isError) {
    body = (
      <ErrorBox
        error={sources.error}
        onRetry={() => {
          void sources.refetch();
        }}
      />
    );
  } else body = <p>{NOTHING_LINKED}</p>;
  return (
    <Dialog open size="lg" onClose={onClose} title="Add a rollup">
      {body}
    </Dialog>
  );
}
