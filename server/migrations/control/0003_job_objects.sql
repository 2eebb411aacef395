-- The object a job works on (an entity or a time series) and why it was started, copied from the payload
-- when the job is stored. The payload is cleared when a job ends, yet the pipeline status still shows the
-- newest refresh and sync of every object, finished or not.
ALTER TABLE jobs ADD COLUMN object_id text, ADD COLUMN reason text;

CREATE FUNCTION jobs_keep_object() RETURNS trigger
    LANGUAGE plpgsql AS $$
BEGIN
    NEW.object_id := coalesce(NEW.object_id, NEW.payload ->> 'object_id');
    NEW.reason := coalesce(NEW.reason, NEW.payload ->> 'reason');
    RETURN NEW;
END
$$;

CREATE TRIGGER jobs_keep_object BEFORE INSERT ON jobs FOR EACH ROW EXECUTE FUNCTION jobs_keep_object();

-- "The newest job of this kind for this object" is one index read.
CREATE INDEX jobs_object_idx ON jobs (workspace, kind, object_id, created_at DESC) WHERE object_id IS NOT NULL;
