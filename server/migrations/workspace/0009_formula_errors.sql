-- Why the last refresh could not compute a calculated column (a rollup through a removed lookup, a value out
-- of range); null when it could, and for columns that are not calculated.
ALTER TABLE object_columns ADD COLUMN formula_error text;

-- The text each SUMMARIZE value was made from, as a hash: a refresh summarises again only the records whose
-- text changed since.
CREATE TABLE formula_summaries (
    column_id uuid NOT NULL REFERENCES object_columns (id) ON DELETE CASCADE,
    record_key text NOT NULL,
    input_hash text NOT NULL,
    PRIMARY KEY (column_id, record_key)
);

-- Helpers of compiled formulas. Each takes what a user may type (any number, any text) and answers a value
-- or null, never an error, so one odd record cannot stop a column from being computed.

-- A whole number for positions and counts: rounded, and kept within a range every text and date function
-- accepts.
CREATE FUNCTION formula_int(n numeric) RETURNS integer
    LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT least(greatest(round(n), -1000000), 1000000)::integer
$$;

-- The characters from position `first` to position `last`, both counted from 1 and included.
CREATE FUNCTION formula_substr(value text, first numeric, last numeric) RETURNS text
    LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT substr(value, greatest(formula_int(first), 1),
                  greatest(formula_int(last) - greatest(formula_int(first), 1) + 1, 0))
$$;

-- `value` rounded to `digits` decimals (negative digits round to tens, hundreds, ...).
CREATE FUNCTION formula_round(value numeric, digits numeric) RETURNS numeric
    LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT round(value, least(greatest(formula_int(digits), -100), 100))
$$;

-- A value with its label: "1200.50 USD". No value gives no labelled value; an empty label leaves the value.
CREATE FUNCTION formula_label(value text, label text) RETURNS text
    LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE WHEN value IS NULL THEN NULL
                WHEN coalesce(label, '') = '' THEN value
                ELSE value || ' ' || label END
$$;
