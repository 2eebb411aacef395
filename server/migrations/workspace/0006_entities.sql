-- Entities (and, later, time series) are data objects: each owns one real table in schema `data`, named by
-- its object name and always quoted, whose columns are named f1, f2, ... (never by header text). The catalog
-- below says what each physical column means.
CREATE SCHEMA data;
-- Periodic copies of entities that keep snapshots, one table per entity named like its data table.
CREATE SCHEMA history;

-- One name space for every data object of the workspace: an entity and a time series cannot share a table
-- name. 55 characters leaves room under PostgreSQL's 63-byte identifiers for the suffixes of derived names.
CREATE TABLE data_objects (
    id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    kind text NOT NULL CHECK (kind IN ('entity', 'series')),
    object_name text NOT NULL UNIQUE CHECK (object_name ~ '^[a-z_][a-z0-9_]{0,54}$'),
    -- The next physical column number (f<n>); numbers are never reused, so a dropped column's name is free.
    next_field integer NOT NULL DEFAULT 1
);

CREATE TABLE entities (
    id uuid PRIMARY KEY REFERENCES data_objects (id) ON DELETE CASCADE,
    display_name text NOT NULL,
    entity_name text NOT NULL DEFAULT '',
    description text NOT NULL DEFAULT '',
    entity_type text NOT NULL DEFAULT 'custom',
    is_snapshot_enabled boolean NOT NULL DEFAULT false,
    snapshot_frequency text CHECK (snapshot_frequency IN ('WEEKLY', 'MONTHLY')),
    source jsonb NOT NULL DEFAULT '{"type": "USER"}'::jsonb,
    row_count bigint NOT NULL DEFAULT 0,
    created_by bigint REFERENCES users (id) ON DELETE SET NULL,
    created_at timestamptz NOT NULL DEFAULT now(),
    modified_on timestamptz NOT NULL DEFAULT now(),
    -- The period start of the latest snapshot written (a Monday, or the first of a month).
    last_snapshot_on date,
    CHECK (is_snapshot_enabled = (snapshot_frequency IS NOT NULL))
);

-- The columns of every data object. A column's id is the field id the relevancy settings are keyed by.
CREATE TABLE object_columns (
    id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    object_id uuid NOT NULL REFERENCES data_objects (id) ON DELETE CASCADE,
    position integer NOT NULL,
    physical text NOT NULL CHECK (physical ~ '^f[0-9]+$'),
    name text NOT NULL,
    display_name text NOT NULL CHECK (btrim(display_name) <> ''),
    data_type text NOT NULL CHECK (data_type IN ('STRING', 'NUMBER', 'DATE')),
    date_format text,
    tags jsonb NOT NULL DEFAULT '[]'::jsonb,
    is_primary_key boolean NOT NULL DEFAULT false,
    is_calculated_field boolean NOT NULL DEFAULT false,
    is_business_relevant boolean NOT NULL DEFAULT false,
    expression_blocks jsonb NOT NULL DEFAULT '[]'::jsonb,
    hyper_link text NOT NULL DEFAULT '',
    -- The value direction a user chose; NONE leaves it to inference.
    value_order text NOT NULL DEFAULT 'NONE' CHECK (value_order IN ('NONE', 'HIGHER', 'LOWER', 'BELL_CURVE')),
    -- What the refresh inferred from the column's name and data; null when nothing can be said.
    inferred_direction text,
    importance_score integer CHECK (importance_score BETWEEN 1 AND 10),
    is_driver boolean NOT NULL DEFAULT false,
    UNIQUE (object_id, physical)
);
CREATE UNIQUE INDEX object_columns_display_name_idx ON object_columns (object_id, lower(btrim(display_name)));
CREATE UNIQUE INDEX object_columns_key_idx ON object_columns (object_id) WHERE is_primary_key;

-- What uses a data object, registered by the features that do (time series mapped to an entity, cards,
-- scorecards). `blocks_delete` rows must be removed before the object can be.
CREATE TABLE object_dependencies (
    object_id uuid NOT NULL REFERENCES data_objects (id) ON DELETE CASCADE,
    kind text NOT NULL,
    dependent_id text NOT NULL,
    name text NOT NULL,
    hidden boolean NOT NULL DEFAULT false,
    blocks_delete boolean NOT NULL DEFAULT false,
    PRIMARY KEY (object_id, kind, dependent_id)
);

-- Every load into a data object; rows of the data tables carry the load that last wrote them (`_load_id`).
CREATE TABLE object_loads (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    object_id uuid NOT NULL REFERENCES data_objects (id) ON DELETE CASCADE,
    kind text NOT NULL CHECK (kind IN ('create', 'append', 'clear')),
    file_id uuid,
    rows_loaded bigint NOT NULL DEFAULT 0,
    rows_failed bigint NOT NULL DEFAULT 0,
    created_by bigint REFERENCES users (id) ON DELETE SET NULL,
    created_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX object_loads_object_idx ON object_loads (object_id, id);

-- A valid calendar date from its parts, or null: file values are checked in SQL without failing a load.
CREATE FUNCTION data_date(y bigint, m bigint, d bigint) RETURNS date
    LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE WHEN y BETWEEN 1 AND 9999 AND m BETWEEN 1 AND 12 AND d >= 1 THEN
        CASE WHEN d <= extract(day FROM make_date(y::int, m::int, 1) + interval '1 month' - interval '1 day')
             THEN make_date(y::int, m::int, d::int) END
    END
$$;

-- The row filter saved for an object's later loads: appends apply it to each new file.
CREATE TABLE ingest_filters (
    object_id uuid PRIMARY KEY REFERENCES data_objects (id) ON DELETE CASCADE,
    filters jsonb NOT NULL,
    logic text NOT NULL CHECK (logic IN ('AND', 'OR')),
    updated_at timestamptz NOT NULL DEFAULT now()
);

-- Stops a load's quick path at a value that does not convert; the checked pass then finds every such row.
CREATE FUNCTION data_refused(anyelement) RETURNS anyelement
    LANGUAGE plpgsql AS $$
BEGIN
    RAISE EXCEPTION USING ERRCODE = 'VL001', MESSAGE = 'a value does not convert';
END
$$;
