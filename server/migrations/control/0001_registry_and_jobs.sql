-- The control database: the registry of workspaces and the job queue.

CREATE TABLE jobs (
    id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    kind text NOT NULL,
    -- The workspace whose data the job changes; counted in that workspace's data-version `running`.
    workspace text,
    status text NOT NULL DEFAULT 'queued' CHECK (status IN ('queued', 'running', 'done', 'error')),
    steps jsonb NOT NULL DEFAULT '[]'::jsonb,
    -- Input of a job; cleared when it ends.
    payload jsonb NOT NULL DEFAULT '{}'::jsonb,
    result jsonb,
    error text,
    attempts integer NOT NULL DEFAULT 0,
    created_at timestamptz NOT NULL DEFAULT now(),
    started_at timestamptz,
    finished_at timestamptz
);

CREATE INDEX jobs_queued_idx ON jobs (created_at, id) WHERE status = 'queued';
CREATE INDEX jobs_active_by_workspace_idx ON jobs (workspace) WHERE status IN ('queued', 'running');

CREATE TABLE workspaces (
    -- Short, lower-case, made of letters, digits and "-": a path segment and part of the database name.
    id text PRIMARY KEY CHECK (id ~ '^[a-z0-9]+(-[a-z0-9]+)*$' AND length(id) <= 40),
    company text NOT NULL,
    database_name text NOT NULL UNIQUE,
    -- "creating" rows are reservations of a running creation job; only "ready" ones exist for clients.
    state text NOT NULL CHECK (state IN ('creating', 'ready')),
    job_id uuid REFERENCES jobs (id) ON DELETE SET NULL,
    created_at timestamptz NOT NULL DEFAULT now()
);

CREATE INDEX workspaces_job_idx ON workspaces (job_id);
