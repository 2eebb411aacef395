-- Time series: dated tables whose rows belong to the records of an entity. A series is a data object like an
-- entity (one name space, the same column catalog, loads, watches, ingest filters and pipeline status), and
-- owns one table data."<object_name>" holding, beside its typed f<n> columns:
--   _row       bigint identity, the row's key (series rows have no natural key);
--   _load_id, _loaded_at  the load that wrote the row, as for entities;
--   _record    the key (as text, `<key column>::text`) of the entity record the row belongs to, resolved through
--              the entity mapping when the row is loaded and again when the mapping or the entity changes;
--              null while no record matches (such rows are kept and counted, never dropped);
--   _date      the row's primary date (the day of a timestamp), never null: a row without one is refused;
--   _sentiment the row's sentiment in [-1, 1] for text series (textual, activity history, survey comments),
--              written by the refresh; null until then and for other series.
-- indexed by (_record, _date).
CREATE TABLE series (
    id uuid PRIMARY KEY REFERENCES data_objects (id) ON DELETE CASCADE,
    display_name text NOT NULL,
    description text NOT NULL DEFAULT '',
    source_file_type text NOT NULL
        CHECK (source_file_type IN ('TEXTUAL', 'METRIC', 'OUTCOME', 'SURVEY', 'ACTIVITY_HISTORY')),
    aggregation_type text NOT NULL DEFAULT 'aggregated' CHECK (aggregation_type IN ('event', 'aggregated')),
    -- The business category; any text a stored series came with is kept.
    source_type text NOT NULL DEFAULT 'generic',
    source jsonb NOT NULL DEFAULT '{"type": "USER"}'::jsonb,
    -- Column roles by column name, normalised when written: single roles are text ("" when empty), list roles
    -- arrays of text.
    metadata jsonb NOT NULL DEFAULT '{}'::jsonb,
    -- The entity the rows belong to, and the pairs matching them: [{"entity_column": <entity column id>,
    -- "source_column": <series column name>}]. A row belongs to the record whose every paired value is equal.
    entity_id uuid REFERENCES entities (id),
    entity_mapping jsonb NOT NULL DEFAULT '[]'::jsonb,
    -- Hidden series (an entity's snapshot history) are listed by the API but never shown.
    is_hidden boolean NOT NULL DEFAULT false,
    row_count bigint NOT NULL DEFAULT 0,
    -- Rows whose mapped values match no entity record.
    unmatched_count bigint NOT NULL DEFAULT 0,
    -- Whether the facts reflect the rows and settings as they are: every load, clear and settings change sets
    -- it, the refresh's facts step clears it.
    facts_stale boolean NOT NULL DEFAULT true,
    facts_built_at timestamptz,
    created_by bigint REFERENCES users (id) ON DELETE SET NULL,
    created_at timestamptz NOT NULL DEFAULT now(),
    modified_on timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX series_entity_idx ON series (entity_id);
