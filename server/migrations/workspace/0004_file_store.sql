-- Uploaded files: the original bytes stay under files/<workspace>/<id>/ in the data folder, the rows are
-- staged as text in staging."file_<id>" (one text column per header, c1, c2, ..., and the line a row starts
-- on), and what detection found is kept here, computed once.
CREATE SCHEMA staging;

CREATE TABLE uploaded_files (
    id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    file_name text NOT NULL,
    size_bytes bigint NOT NULL,
    -- Column names in file order; column n of the staging table is c<n>.
    headers jsonb NOT NULL DEFAULT '[]'::jsonb,
    columns jsonb NOT NULL DEFAULT '{}'::jsonb,
    date_formats jsonb NOT NULL DEFAULT '{}'::jsonb,
    unique_columns jsonb NOT NULL DEFAULT '[]'::jsonb,
    preview jsonb NOT NULL DEFAULT '[]'::jsonb,
    row_count bigint NOT NULL DEFAULT 0,
    -- What the reader changed or noticed: renamed headers, rows with another number of fields.
    notes jsonb NOT NULL DEFAULT '[]'::jsonb,
    ragged_rows jsonb NOT NULL DEFAULT '[]'::jsonb,
    ragged_count bigint NOT NULL DEFAULT 0,
    created_by bigint REFERENCES users (id) ON DELETE SET NULL,
    created_at timestamptz NOT NULL DEFAULT now()
);
