-- The sample dataset of a workspace: whether it is loading, loaded, being removed or failed, and a registry of
-- everything a load made, written as each thing is made. A failed load undoes exactly what it registered, and
-- "Remove sample data" removes exactly that. A registry row goes with the thing it names, whoever removes it,
-- so what a person deletes by hand is never looked for again.

-- One row: the state, the running or last load or remove job (an id of the control database's jobs), the
-- accounts the sample holds, and the folder of the data folder it was generated into.
CREATE TABLE sample_data (
    singleton boolean PRIMARY KEY DEFAULT true CHECK (singleton),
    state text NOT NULL DEFAULT 'none' CHECK (state IN ('none', 'loading', 'loaded', 'removing', 'failed')),
    job text,
    accounts integer NOT NULL DEFAULT 0,
    folder text NOT NULL DEFAULT '',
    loaded_at timestamptz,
    updated_at timestamptz NOT NULL DEFAULT now()
);
INSERT INTO sample_data DEFAULT VALUES;

-- Entities and time series, in the order they were made (they are removed the other way round).
CREATE TABLE sample_objects (
    object_id uuid PRIMARY KEY REFERENCES data_objects (id) ON DELETE CASCADE,
    kind text NOT NULL CHECK (kind IN ('entity', 'series')),
    made bigint GENERATED ALWAYS AS IDENTITY
);

-- Lookups, with the entity each was made from (its delete names it).
CREATE TABLE sample_lookups (
    lookup_id uuid PRIMARY KEY REFERENCES lookups (id) ON DELETE CASCADE,
    source_entity uuid NOT NULL,
    made bigint GENERATED ALWAYS AS IDENTITY
);

-- The sample team: users made without a password anyone knows. `placeholder_hash` is the hash they were made
-- with; once it changed (an accepted invitation, a reset) or the user signed in, the person is real and stays.
CREATE TABLE sample_users (
    user_id bigint PRIMARY KEY REFERENCES users (id) ON DELETE CASCADE,
    placeholder_hash text NOT NULL
);

-- The team's pending invitations (no mail was sent for them).
CREATE TABLE sample_invitations (
    invitation_id bigint PRIMARY KEY REFERENCES invitations (id) ON DELETE CASCADE
);

-- The stored files the objects were made from.
CREATE TABLE sample_files (
    file_id uuid PRIMARY KEY REFERENCES uploaded_files (id) ON DELETE CASCADE,
    made bigint GENERATED ALWAYS AS IDENTITY
);
