import { describe, expect, it } from 'vitest';

import { series } from './test-kit';
import {
  creatorName,
  fromConnector,
  seriesSourceType,
  sourceTypeChoices,
  trainingBadge,
} from './series-texts';

describe('the training badge', () => {
  it.each([
    ['TRAINED', undefined, 'Trained', 'success'],
    ['trained', null, 'Trained', 'success'],
    ['IN PROGRESS', undefined, 'Training', 'info'],
    ['in_progress', '', 'Training', 'info'],
    [null, undefined, 'Untrained', 'danger'],
    ['FAILED', undefined, 'Untrained', 'danger'],
    // The pipeline's status is newer than the record's.
    ['TRAINED', 'IN_PROGRESS', 'Training', 'info'],
    [null, 'TRAINED', 'Trained', 'success'],
  ])('record %s, pipeline %s: %s', (record, pipeline, label, tone) => {
    expect(trainingBadge(record, pipeline)).toEqual({ label, tone });
  });
});

describe('a series’ facts', () => {
  it.each([
    [{ name: 'Ana Kos' }, 'Ana Kos'],
    [{ name: ' ', first_name: 'Ana', last_name: 'Kos' }, 'Ana Kos'],
    [{ first_name: 'Ana' }, 'Ana'],
    [null, 'Vantlock'],
  ])('made by %j reads %s', (createdBy, expected) => {
    expect(creatorName(series({ created_by: createdBy }))).toBe(expected);
  });

  it.each([
    ['an upload', { source: 'USER' }, 'USER', false],
    ['a connector record', { source: { type: 'HUBSPOT', object_id: 'x' } }, 'HUBSPOT', true],
    [
      'a source config, which wins',
      { source: 'USER', source_config: { source: 'ZENDESK' } },
      'ZENDESK',
      true,
    ],
    ['no source at all', { source: null }, '', false],
  ])('%s comes from %s', (_, fields, type, connector) => {
    const record = series(fields);
    expect([seriesSourceType(record), fromConnector(record)]).toEqual([type, connector]);
  });

  it('offers the known source types in order, and keeps an unknown stored one', () => {
    expect(sourceTypeChoices('usage').map((choice) => choice.label)).toEqual([
      'Usage',
      'Engagement',
      'Objective',
      'Support',
      'Sentiment',
      'Subscription',
      'Renewal',
      'Outcome',
      'Generic',
    ]);
    expect(sourceTypeChoices('billing').at(-1)).toEqual({ value: 'billing', label: 'Billing' });
  });
});
