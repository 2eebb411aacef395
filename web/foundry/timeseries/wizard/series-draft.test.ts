import { describe, expect, it } from 'vitest';

import { storedFile } from '../../import/test-kit';
import { series, seriesColumn } from '../test-kit';
import {
  completeChoices,
  createBody,
  draftOf,
  newDraft,
  updateBody,
  withDisplayName,
  withImportedFile,
  type SeriesDraft,
} from './series-draft';

const USAGE_FILE = storedFile({
  id: 'file-9',
  file_name: 'monthly_usage-export.csv',
  headers: ['acct', 'month', 'logins', 'share'],
  columns: { acct: 'text', month: 'date', logins: 'integer', share: 'text' },
  data: [
    ['A-1', '2025-01-01', '12', '10%'],
    ['A-2', '2025-01-01', '4', '-3.5 %'],
  ],
  date_formats: {},
});

function imported(draft: SeriesDraft = newDraft()): SeriesDraft {
  return withImportedFile(draft, { file: USAGE_FILE, sourceType: 'USER' });
}

function choices(draft: SeriesDraft) {
  const made = completeChoices(draft);
  if (made === null) throw new Error('the draft has no choices');
  return made;
}

describe('a file arriving', () => {
  it('names the series after the file, typing each column from it', () => {
    const draft = imported();
    expect([draft.displayName, draft.objectName]).toEqual([
      'Monthly Usage Export',
      'monthly_usage_export',
    ]);
    expect(draft.columns.map((column) => [column.name, column.type, column.dateFormat])).toEqual([
      ['acct', 'string', null],
      ['month', 'date', 'YYYY-MM-DD'],
      ['logins', 'number', null],
      ['share', 'percent', null],
    ]);
  });

  it('keeps a display name already typed, and a hand-typed object name with it', () => {
    const typed = withDisplayName(newDraft(), 'Usage');
    expect([imported(typed).displayName, imported(typed).objectName]).toEqual(['Usage', 'usage']);
    const both = { ...typed, objectName: 'usage_v2', objectNameTyped: true };
    expect([imported(both).displayName, imported(both).objectName]).toEqual(['Usage', 'usage_v2']);
  });

  it('starts the roles and the mapping again', () => {
    const chosen: SeriesDraft = {
      ...imported(),
      roles: { ...imported().roles, id_column: 'acct', measure_column: ['logins'] },
      entity: 'ent-1',
    };
    const again = imported(chosen);
    expect(again.roles.id_column).toBe('');
    expect(again.roles.measure_column).toEqual([]);
    expect(again.pairs.map((pair) => [pair.entityColumn, pair.sourceColumn])).toEqual([['', '']]);
  });
});

describe('editing a stored series', () => {
  it.each([
    ['a text where a list is expected', { grouping_column: 'plan' }, 'grouping_column', ['plan']],
    ['a list where one column is expected', { id_column: ['acct', 'x'] }, 'id_column', 'acct'],
    ['a list with empty entries', { measure_column: ['', 'logins'] }, 'measure_column', ['logins']],
    ['an empty text for a list', { currency_column: '' }, 'currency_column', []],
    ['nothing stored', {}, 'text_column', ''],
  ])('reads %s', (_, metadata, role, expected) => {
    const draft = draftOf(series({ metadata }));
    expect(draft.roles[role as keyof typeof draft.roles]).toEqual(expected);
  });

  it.each([
    ['the metadata’s', { metadata: { source_type: 'support' }, source_type: 'usage' }, 'support'],
    ['the record’s', { metadata: {}, source_type: 'usage' }, 'usage'],
    ['generic', { metadata: null, source_type: null }, 'generic'],
  ])('takes %s source type', (_, fields, expected) => {
    expect(draftOf(series(fields)).sourceType).toBe(expected);
  });

  it('reads a missing aggregation as aggregated, and a mapping pair naming source_field', () => {
    const draft = draftOf(
      series({
        aggregation_type: null,
        entity_mapping: { entity: 'ent-2', entity_column: 'col-9', source_field: 'acct' },
      }),
    );
    expect(draft.aggregation).toBe('aggregated');
    expect(draft.entity).toBe('ent-2');
    expect(draft.pairs.map((pair) => [pair.entityColumn, pair.sourceColumn])).toEqual([
      ['col-9', 'acct'],
    ]);
  });
});

describe('what a save sends', () => {
  it('writes the roles over the stored metadata, without the primary date among the others', () => {
    const draft = draftOf(
      series({ metadata: { id_column: 'acct', primary_date_column: 'month', kept: 7 } }),
    );
    const edited: SeriesDraft = {
      ...draft,
      sourceType: 'engagement',
      roles: { ...draft.roles, other_date_column: ['month', 'signed_on'] },
    };
    const body = updateBody(edited, choices(edited));
    expect(body.metadata).toMatchObject({
      kept: 7,
      id_column: 'acct',
      primary_date_column: 'month',
      other_date_column: ['signed_on'],
      source_type: 'engagement',
    });
    expect(body).toMatchObject({ category: 'METRIC', aggregation_type: 'aggregated' });
  });

  it('sends a measure as business relevant, a percent as a number, and complete pairs only', () => {
    const draft: SeriesDraft = {
      ...imported(),
      sourceFileType: 'METRIC',
      aggregation: 'event',
      sourceType: 'usage',
      entity: 'ent-1',
    };
    const ready: SeriesDraft = {
      ...draft,
      roles: { ...draft.roles, id_column: 'acct', measure_column: ['logins'] },
      pairs: [
        { key: 'a', entityColumn: 'col-1', sourceColumn: 'acct' },
        { key: 'b', entityColumn: 'col-2', sourceColumn: '' },
      ],
    };
    const body = createBody(ready, choices(ready));
    expect(body).toMatchObject({
      object_name: 'monthly_usage_export',
      source: { type: 'USER', object_id: 'file-9' },
      source_file_type: 'METRIC',
      aggregation_type: 'event',
      source_type: 'usage',
      entity_mapping: [{ entity: 'ent-1', entity_column: 'col-1', source_column: 'acct' }],
    });
    expect(
      body.columns.map((column) => [
        column.name,
        column.column_id,
        column.data_type,
        column.date_format,
        column.is_business_relevant,
      ]),
    ).toEqual([
      ['acct', '', 'STRING', null, false],
      ['month', '', 'DATE', 'YYYY-MM-DD', false],
      ['logins', '', 'NUMBER', null, true],
      ['share', '', 'NUMBER', 'percent', false],
    ]);
  });

  it('keeps a stored column’s id and direction', () => {
    const draft = draftOf(series({ columns: [seriesColumn({ order: 'BELL' })] }));
    expect(updateBody(draft, choices(draft)).columns[0]).toMatchObject({
      column_id: 'col-acct',
      order: 'BELL_CURVE',
    });
  });
});
