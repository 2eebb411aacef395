-- Facts: what the refresh of a time series derives from its rows, so that cards, scorecards and 360 pages read
-- an index range instead of the rows. One table facts."<object_name>" per series:
--   grain    'D' (day), 'W' (ISO week, from Monday) or 'M' (month);
--   period   the first day of the period;
--   record   the entity record key as in the series' `_record`, or '' for all matched records together;
--   n        the rows in the period (the event count of an event-level series);
--   per measure k (series.fact_measures gives the order): sum_k, count_k (rows with a value), min_k, max_k and
--   last_k (the value of the period's latest row: latest `_date`, then highest `_row`; on a '' row, the sum of
--   the records' last values, the total at the period's end).
-- PRIMARY KEY (grain, period, record): every record of a period range; INDEX (record, grain, period): one
-- record (or '') over a period range. Rows without a record are left out.
-- Outcome series also get events."<object_name>": one row per series row with a record (_row, record, date,
-- status, stage, type, amount), indexed by (record, date).
CREATE SCHEMA facts;
CREATE SCHEMA events;

ALTER TABLE series
    -- The measures in facts column order: [{"key": <column id> | "_sentiment", "name": <display name>, "n": k}].
    ADD COLUMN fact_measures jsonb NOT NULL DEFAULT '[]'::jsonb,
    -- What the facts were built from (measures, roles, aggregation, mapping); a build that finds it changed
    -- starts over instead of adding to them.
    ADD COLUMN facts_basis jsonb,
    -- The highest load and row the facts hold; later rows are what an incremental build folds in.
    ADD COLUMN facts_load_id bigint,
    ADD COLUMN facts_row bigint,
    -- The entity, key and pairs `_record` was last resolved with: when they change, every row is matched again.
    ADD COLUMN resolved_mapping jsonb,
    -- The text columns `_sentiment` was scored from: when they change, every row is scored again.
    ADD COLUMN sentiment_basis jsonb;

-- Rows the facts already hold whose record, values or presence changed since (matched late, recomputed,
-- replaced): the next facts build recomputes these (record, day) keys.
CREATE TABLE fact_touches (
    series_id uuid NOT NULL REFERENCES series (id) ON DELETE CASCADE,
    record text NOT NULL,
    day date NOT NULL,
    PRIMARY KEY (series_id, record, day)
);
