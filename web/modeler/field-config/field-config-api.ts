import { queryOptions } from '@tanstack/react-query';

import { api } from '../../core/api/request';

export type ValueDirection = 'NONE' | 'HIGHER' | 'LOWER' | 'BELL_CURVE';

const DIRECTION_LABELS: Readonly<Record<string, string>> = {
  HIGHER: 'Higher is better',
  LOWER: 'Lower is better',
  BELL_CURVE: 'Bell curve (closer to typical is better)',
  BALANCED: 'Balanced',
  CONTEXT_DEPENDENT: 'Context dependent',
};

/** The label of a direction; an engine that inferred none counts the field as balanced. */
export function directionLabel(direction: string | null | undefined): string {
  const key =
    direction === null || direction === undefined || direction === '' ? 'BALANCED' : direction;
  return DIRECTION_LABELS[key] ?? key;
}

/** What a field's values mean to the business, as the relevancy engine reads it. */
export interface FieldConfig {
  field_name: string;
  /** 0..1, or null until the engine has scored the field. */
  relevancy_score: number | null;
  order: ValueDirection;
  direction_source: 'inferred' | 'inherited' | 'user' | 'none';
  inferred_direction: string | null;
  importance_score: number | null;
  is_driver: boolean;
}

/** Exactly one of the three. */
export type FieldConfigChange =
  { order: ValueDirection } | { importance_score: number | null } | { is_driver: boolean };

export const fieldConfigKeys = {
  one: (fieldId: string) => ['relevancy', 'field-config', fieldId] as const,
  /** The relevancy lists a field change reorders. */
  fields: () => ['relevancy', 'fields'] as const,
  summary: () => ['relevancy', 'summary'] as const,
};

const path = (fieldId: string) => `relevancy/fields/${encodeURIComponent(fieldId)}/config`;

export const fieldConfigQuery = (fieldId: string) =>
  queryOptions({
    queryKey: fieldConfigKeys.one(fieldId),
    queryFn: ({ signal }) => api.get<FieldConfig>(path(fieldId), undefined, { signal }),
  });

export const saveFieldConfig = (fieldId: string, change: FieldConfigChange) =>
  api.patch<FieldConfig>(path(fieldId), change);
