import type { TimeSeries } from '../api/series';
import type { FoundryObject } from '../object-actions';

/** The series as the actions it shares with entities take it. */
export function seriesObject(series: TimeSeries): FoundryObject {
  return {
    kind: 'foundry',
    id: series.id,
    name: series.display_name,
    objectName: series.object_name,
  };
}

/** A configuration value as text: lists joined, nothing as "—". */
export function configValueText(value: string | string[] | null | undefined): string {
  const text = Array.isArray(value) ? value.join(', ') : (value ?? '');
  return text === '' ? '—' : text;
}
