// How a time series' settings read on screen.
import type { BadgeTone } from '../../core/ui/badge';
import type { ValueDirection } from '../api/entities';
import type { Aggregation, SourceFileType, TimeSeries } from '../api/series';
import { USER_SOURCE } from '../import/imported-file';

export interface Choice<V extends string> {
  value: V;
  label: string;
  hint?: string;
}

export const SOURCE_FILE_TYPES: readonly Choice<SourceFileType>[] = [
  { value: 'TEXTUAL', label: 'Textual', hint: 'tickets, notes, reviews' },
  { value: 'METRIC', label: 'Metric', hint: 'usage, logins, revenue over time' },
  { value: 'OUTCOME', label: 'Outcome', hint: 'renewals, churn, deals' },
  { value: 'SURVEY', label: 'Survey', hint: 'NPS / CSAT responses' },
  { value: 'ACTIVITY_HISTORY', label: 'Activity History', hint: 'emails, meetings, tasks' },
];

export const AGGREGATIONS: readonly Choice<Aggregation>[] = [
  { value: 'event', label: 'Event Level', hint: 'one row per event' },
  { value: 'aggregated', label: 'Agg. Level', hint: 'one row per id and period' },
];

/** The business categories, in the order they are offered. */
export const SOURCE_TYPES = [
  'usage',
  'engagement',
  'objective',
  'support',
  'sentiment',
  'subscription',
  'renewal',
  'outcome',
  'generic',
] as const;

export const DEFAULT_SOURCE_TYPE = 'generic';

export function isSourceFileType(value: unknown): value is SourceFileType {
  return SOURCE_FILE_TYPES.some((type) => type.value === value);
}

export function sourceFileTypeLabel(type: string): string {
  return SOURCE_FILE_TYPES.find((choice) => choice.value === type)?.label ?? type;
}

/** "Usage" for "usage": the first letter in capitals. */
export function sourceTypeLabel(type: string): string {
  return type.charAt(0).toUpperCase() + type.slice(1);
}

/** The categories to offer; a stored one this list does not know stays selectable. */
export function sourceTypeChoices(current: string): Choice<string>[] {
  const known: readonly string[] = SOURCE_TYPES;
  const values = current === '' || known.includes(current) ? known : [...known, current];
  return values.map((value) => ({ value, label: sourceTypeLabel(value) }));
}

/** A missing aggregation reads as already summarised. */
export function readAggregation(value: string | null | undefined): Aggregation {
  return value === 'event' ? 'event' : 'aggregated';
}

export function aggregationText(value: string | null | undefined): string {
  return readAggregation(value) === 'event' ? 'Event level' : 'Aggregated level';
}

/** The direction as a series' fields show it; nothing for "NONE". */
export const DIRECTION_TEXT: Record<ValueDirection, string> = {
  HIGHER: '↑ higher is better',
  LOWER: '↓ lower is better',
  BELL_CURVE: 'bell curve',
  NONE: '',
};

/** The source file type, as the record keeps it for its category. */
export function seriesCategory(series: TimeSeries): string {
  const category = series.category ?? '';
  return category === '' ? series.source_file_type : category;
}

/**
 * Where the rows come from: the source config's source, else the source (a text, or a record with
 * its type); "" when the record names none.
 */
export function seriesSourceType(series: TimeSeries): string {
  const configured = series.source_config?.source;
  if (typeof configured === 'string' && configured !== '') return configured;
  const { source } = series;
  if (typeof source === 'string') return source;
  return source?.type ?? '';
}

/** Pulled from a connector: it has a source type, and it is not the user's upload. */
export function fromConnector(series: TimeSeries): boolean {
  const type = seriesSourceType(series);
  return type !== '' && type !== USER_SOURCE;
}

const PRODUCT = 'Vantlock';

/** Who made the series: the name, else first and last name, else the product. */
export function creatorName(series: TimeSeries): string {
  const creator = series.created_by;
  const name = creator?.name?.trim() ?? '';
  if (name !== '') return name;
  const full = [creator?.first_name, creator?.last_name]
    .map((part) => part?.trim() ?? '')
    .filter((part) => part !== '')
    .join(' ');
  return full === '' ? PRODUCT : full;
}

export interface TrainingBadgeView {
  label: 'Trained' | 'Training' | 'Untrained';
  tone: BadgeTone;
}

/** The newest training state known: the pipeline's when it has one, else the record's. */
export function trainingBadge(
  recordStatus: string | null | undefined,
  pipelineStatus: string | null | undefined,
): TrainingBadgeView {
  const unknown = pipelineStatus === null || pipelineStatus === undefined || pipelineStatus === '';
  const status = ((unknown ? recordStatus : pipelineStatus) ?? '').toUpperCase();
  if (status === 'TRAINED') return { label: 'Trained', tone: 'success' };
  if (status === 'IN PROGRESS' || status === 'IN_PROGRESS') {
    return { label: 'Training', tone: 'info' };
  }
  return { label: 'Untrained', tone: 'danger' };
}
