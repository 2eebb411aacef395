-- The database servers the import reads from, one row per connection (engine, host, port, database, user),
-- remembered so that the password need not be typed again. The password is kept sealed with the data
-- folder's secret-box key (nonce and box); the clear text is never stored. Host names are matched in any case.
CREATE TABLE database_sources (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    engine text NOT NULL CHECK (engine IN ('postgresql', 'redshift')),
    host text NOT NULL,
    port integer NOT NULL CHECK (port BETWEEN 1 AND 65535),
    database_name text NOT NULL,
    user_name text NOT NULL,
    sealed_password bytea,
    updated_by bigint REFERENCES users (id) ON DELETE SET NULL,
    updated_at timestamptz NOT NULL DEFAULT now()
);

CREATE UNIQUE INDEX database_sources_connection_idx
    ON database_sources (engine, lower(host), port, database_name, user_name);
