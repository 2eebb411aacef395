import { describe, expect, it } from 'vitest';

import type { SourceFileType } from '../../api/series';
import { storedFile } from '../../import/test-kit';
import { emptyRoles, type SeriesRoles } from './roles';
import { newDraft, withImportedFile, type SeriesDraft } from './series-draft';
import { columnsStepErrors, typeStepErrors } from './validation';

function draftOf(
  type: SourceFileType,
  roles: Partial<Record<keyof SeriesRoles, string | readonly string[]>>,
): SeriesDraft {
  return {
    ...newDraft(),
    sourceFileType: type,
    roles: {
      ...emptyRoles(),
      id_column: 'acct',
      primary_date_column: 'month',
      ...(roles as Partial<SeriesRoles>),
    },
  };
}

describe('the first step', () => {
  it('asks for the file, the names and every choice', () => {
    expect(typeStepErrors({ ...newDraft(), displayName: 'U', objectName: '9u' })).toEqual({
      file: 'Upload a file or pick one from a connector.',
      displayName: 'Enter a display name.',
      objectName: 'Lowercase letters, digits and underscores.',
      sourceFileType: 'Select the source file type.',
      aggregation: 'Select the aggregation.',
      sourceType: 'Select the source type.',
    });
  });

  it('passes with everything chosen, and stops on a field without a display name', () => {
    const draft: SeriesDraft = {
      ...withImportedFile(newDraft(), { file: storedFile(), sourceType: 'USER' }),
      sourceFileType: 'METRIC',
      aggregation: 'event',
      sourceType: 'usage',
    };
    expect(typeStepErrors(draft)).toEqual({});
    const blank = draft.columns.map((column, at) =>
      at === 1 ? { ...column, displayName: ' ' } : column,
    );
    expect(typeStepErrors({ ...draft, columns: blank })).toEqual({
      fields: 'Every field needs a display name.',
    });
  });
});

describe('the second step', () => {
  it.each([
    ['METRIC', {}, { measure: 'Choose at least one measure column.' }],
    ['METRIC', { measure_column: ['logins'] }, {}],
    ['SURVEY', {}, { measure: 'Choose the score column as a measure.' }],
    ['TEXTUAL', {}, { text: 'Choose the text column.' }],
    ['TEXTUAL', { text_column: 'body' }, {}],
    ['OUTCOME', {}, { status: 'Choose the status (or stage) column.' }],
    ['OUTCOME', { stage_column: 'stage' }, {}],
    ['OUTCOME', { status_column: 'result' }, {}],
    ['ACTIVITY_HISTORY', {}, {}],
    [
      'ACTIVITY_HISTORY',
      { id_column: '', primary_date_column: '' },
      { id: 'Choose the ID column.', primaryDate: 'Choose the primary date column.' },
    ],
  ] as const)('%s with %j: %j', (type, roles, expected) => {
    expect(columnsStepErrors(draftOf(type, roles))).toEqual(expected);
  });
});
