// Time series records for the time series screens' tests.
import type { SeriesColumn, TimeSeries } from '../api/series';

export function seriesColumn(fields: Partial<SeriesColumn> = {}): SeriesColumn {
  return {
    column_id: 'col-acct',
    name: 'acct',
    display_name: 'Account',
    data_type: 'STRING',
    date_format: null,
    is_business_relevant: false,
    is_calculated_field: false,
    expression_blocks: [],
    order: 'NONE',
    ...fields,
  };
}

/** A monthly usage series of the account entity "ent-1", keyed on acct. */
export function series(fields: Partial<TimeSeries> = {}): TimeSeries {
  return {
    id: 'ts-1',
    display_name: 'Monthly Usage',
    object_name: 'monthly_usage',
    source_file_type: 'METRIC',
    category: 'METRIC',
    aggregation_type: 'aggregated',
    source_type: 'usage',
    source: 'USER',
    records_count: 1200,
    training_status: 'TRAINED',
    is_hidden: false,
    created_by: { name: 'Ana Kos' },
    created_on: '2025-01-01T00:00:00Z',
    modified_on: '2025-01-02T00:00:00Z',
    columns: [
      seriesColumn(),
      seriesColumn({
        column_id: 'col-month',
        name: 'month',
        display_name: 'Month',
        data_type: 'DATE',
        date_format: 'YYYY-MM-DD',
      }),
      seriesColumn({
        column_id: 'col-logins',
        name: 'logins',
        display_name: 'Logins',
        data_type: 'NUMBER',
        order: 'HIGHER',
      }),
    ],
    metadata: {
      id_column: 'acct',
      primary_date_column: 'month',
      measure_column: ['logins'],
      source_type: 'usage',
    },
    entity_mapping: [{ entity: 'ent-1', entity_column: 'col-1', source_column: 'acct' }],
    ...fields,
  };
}
