-- A lookup links a field of one entity to a field of another: records whose two fields hold the same value
-- are linked. An entity has at most one lookup to a given target; creating another replaces it in place,
-- so formulas that read across it keep working.
--
-- The lookups also form the hierarchy. The side whose field is its entity's primary key is the parent (when
-- both or neither are, the source is): its record is the one many child records point at. That direction is
-- read from the columns each time, never stored, so a changed primary key turns the edge with it.
--
-- Lookups may form cycles (accounts point at their primary contact while contacts point at their account);
-- every walk over them (owner inheritance, rollup paths, the relationship map) stops at an object it has
-- already passed.
-- Each side names a column of its own entity (the pair is a key of object_columns), so dropping the column
-- or the entity drops the lookups that use it.
ALTER TABLE object_columns ADD CONSTRAINT object_columns_object_column_key UNIQUE (object_id, id);

CREATE TABLE lookups (
    id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    source_entity uuid NOT NULL REFERENCES entities (id) ON DELETE CASCADE,
    source_column uuid NOT NULL,
    target_entity uuid NOT NULL REFERENCES entities (id) ON DELETE CASCADE,
    target_column uuid NOT NULL,
    display_type text NOT NULL DEFAULT 'MANY_TO_MANY'
        CHECK (display_type IN ('MANY_TO_MANY', 'ONE_TO_MANY', 'ONE_TO_ONE')),
    -- Whether the child side takes its record owners from the parent record when it has no owner column.
    inherit_owner boolean NOT NULL DEFAULT true,
    created_at timestamptz NOT NULL DEFAULT now(),
    UNIQUE (source_entity, target_entity),
    CHECK (source_entity <> target_entity),
    FOREIGN KEY (source_entity, source_column) REFERENCES object_columns (object_id, id) ON DELETE CASCADE,
    FOREIGN KEY (target_entity, target_column) REFERENCES object_columns (object_id, id) ON DELETE CASCADE
);
CREATE INDEX lookups_target_idx ON lookups (target_entity);
CREATE INDEX lookups_source_column_idx ON lookups (source_entity, source_column);
CREATE INDEX lookups_target_column_idx ON lookups (target_entity, target_column);

-- Who owns each record: one row per record and owner. `record_key` is the record's primary-key value as
-- text (`<key column>::text`), the form every reader of the map compares with. The primary key makes "the
-- records of object X owned by user U" one index range; the second index serves "the owners of a record".
CREATE TABLE record_owners (
    object_id uuid NOT NULL REFERENCES data_objects (id) ON DELETE CASCADE,
    user_id bigint NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    record_key text NOT NULL,
    PRIMARY KEY (object_id, user_id, record_key)
);
CREATE INDEX record_owners_record_idx ON record_owners (object_id, record_key);

-- How each object's owner map was last built: from its own owner columns (`inherited_from` null) or from a
-- parent's map, and how many records it gave owners to. No row: never built.
CREATE TABLE owner_maps (
    object_id uuid PRIMARY KEY REFERENCES data_objects (id) ON DELETE CASCADE,
    inherited_from uuid REFERENCES data_objects (id) ON DELETE SET NULL,
    records bigint NOT NULL DEFAULT 0,
    built_at timestamptz NOT NULL DEFAULT now()
);
