-- Failed sign-ins, wrong reset codes and wrong current passwords, kept for the throttle's window so that a
-- restart of the server does not hand a guesser a fresh allowance. `account` is the workspace and the e-mail
-- as typed, in lower case; nothing says whether such an account exists.
CREATE TABLE sign_in_failures (
    account text NOT NULL,
    failed_at timestamptz NOT NULL DEFAULT now(),
    -- A later success cleared the account's count; the failure still counts for the machine-wide ceiling.
    cleared boolean NOT NULL DEFAULT false
);
CREATE INDEX sign_in_failures_account_idx ON sign_in_failures (account);
CREATE INDEX sign_in_failures_time_idx ON sign_in_failures (failed_at);
