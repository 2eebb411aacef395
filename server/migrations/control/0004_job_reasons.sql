-- Why a job was started, and the object it works on when only its payload names it (a watched source's
-- check), copied from the payload when the job is stored: the pipeline status shows the newest refresh and
-- sync of every object, finished or not, and a payload that holds nothing worth keeping is cleared at the end.
ALTER TABLE jobs ADD COLUMN reason text;

CREATE FUNCTION jobs_keep_object() RETURNS trigger
    LANGUAGE plpgsql AS $$
BEGIN
    NEW.object_id := coalesce(NEW.object_id, NEW.payload ->> 'object_id');
    NEW.reason := coalesce(NEW.reason, NEW.payload ->> 'reason');
    RETURN NEW;
END
$$;

CREATE TRIGGER jobs_keep_object BEFORE INSERT ON jobs FOR EACH ROW EXECUTE FUNCTION jobs_keep_object();
