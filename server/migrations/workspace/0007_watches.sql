-- How often an object pulls fresh records from its connector; "OFF" until someone picks a schedule.
ALTER TABLE data_objects ADD COLUMN sync_frequency text NOT NULL DEFAULT 'OFF'
    CHECK (sync_frequency IN ('OFF', 'HOURLY', 'DAILY', 'WEEKLY'));

-- The day an entity's next snapshot is due: today when the current period has none yet, else the start of
-- the next period. Null when the entity keeps no snapshots.
CREATE FUNCTION entity_next_snapshot(enabled boolean, frequency text, last_snapshot date) RETURNS date
    LANGUAGE sql STABLE AS $$
    SELECT CASE WHEN enabled THEN
        CASE WHEN last_snapshot IS NULL OR last_snapshot < date_trunc(CASE frequency WHEN 'WEEKLY' THEN 'week'
                                                                          ELSE 'month' END, current_date)
             THEN current_date
             ELSE (last_snapshot + CASE frequency WHEN 'WEEKLY' THEN interval '1 week'
                                                  ELSE interval '1 month' END)::date
        END
    END
$$;

-- The source an object watches, at most one: a folder whose new or changed files are appended, or a query
-- on a database server re-run every `every`. A database password is not kept here but with the connection
-- in database_sources, sealed, as the database import keeps it.
CREATE TABLE object_watches (
    object_id uuid PRIMARY KEY REFERENCES data_objects (id) ON DELETE CASCADE,
    type text NOT NULL CHECK (type IN ('folder', 'database')),
    path text,
    pattern text,
    engine text CHECK (engine IN ('postgresql', 'redshift')),
    host text,
    port integer CHECK (port BETWEEN 1 AND 65535),
    database_name text,
    user_name text,
    query text,
    every text CHECK (every IN ('HOURLY', 'DAILY', 'WEEKLY')),
    -- The watch's own row filter; without one, the object's saved ingest filter applies to each new file.
    filters jsonb,
    logic text CHECK (logic IN ('AND', 'OR')),
    -- The last check, whatever came of it; the last one that ended without an error; what it last loaded.
    last_scan timestamptz,
    last_synced_on timestamptz,
    last_file text,
    -- Why the last check failed (the folder is gone, the database refused); cleared by the next good one.
    error text,
    created_by bigint REFERENCES users (id) ON DELETE SET NULL,
    -- When the source was last saved: a database source saved without a check is first due an interval later.
    saved_at timestamptz NOT NULL DEFAULT now(),
    CHECK (type <> 'folder' OR (path IS NOT NULL AND pattern IS NOT NULL)),
    CHECK (type <> 'database' OR (engine IS NOT NULL AND host IS NOT NULL AND port IS NOT NULL AND
                                  database_name IS NOT NULL AND user_name IS NOT NULL AND query IS NOT NULL AND
                                  every IS NOT NULL))
);

-- The files of a watched folder as they were last loaded, or passed over when the watch was saved without
-- loading what was already there. A file whose size or modification time differs from its row is loaded
-- (again) by the next check.
CREATE TABLE watched_files (
    object_id uuid NOT NULL REFERENCES object_watches (object_id) ON DELETE CASCADE,
    -- Relative to the folder, "/" between the parts.
    name text NOT NULL,
    size_bytes bigint NOT NULL,
    -- Nanoseconds since the epoch: a file rewritten within the same second still reads as changed.
    modified_ns bigint NOT NULL,
    loaded boolean NOT NULL,
    recorded_at timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (object_id, name)
);
