-- What the Job page shows of a job: a name for people, what it worked on (and its id, for the pipeline status
-- of an object), how far it got, and whether it can run again with the same input. The input of a job that can
-- run again is kept after it ends; such inputs never hold secrets.
ALTER TABLE jobs
    ADD COLUMN label text NOT NULL DEFAULT '',
    ADD COLUMN object text NOT NULL DEFAULT '',
    ADD COLUMN object_id text,
    ADD COLUMN progress jsonb,
    ADD COLUMN retryable boolean NOT NULL DEFAULT false;
CREATE INDEX jobs_workspace_created_idx ON jobs (workspace, created_at DESC);
CREATE INDEX jobs_object_idx ON jobs (workspace, object_id, kind, created_at DESC) WHERE object_id IS NOT NULL;

-- The periodic work of the server. Rows are written when the server registers its schedules (keeping whether a
-- person paused one); `next_run` is one interval after the last run, so runs missed while the machine slept
-- come to one run, not one per missed interval.
CREATE TABLE schedules (
    name text PRIMARY KEY,
    description text NOT NULL,
    every_seconds integer NOT NULL CHECK (every_seconds > 0),
    enabled boolean NOT NULL DEFAULT true,
    last_run timestamptz,
    last_status text,
    next_run timestamptz
);
