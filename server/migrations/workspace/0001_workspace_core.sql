-- Every workspace database starts as a clone of the migrated template.

-- One row: the workspace's profile.
CREATE TABLE workspace_profile (
    singleton boolean PRIMARY KEY DEFAULT true CHECK (singleton),
    workspace text NOT NULL DEFAULT '',
    name text NOT NULL DEFAULT '',
    website text NOT NULL DEFAULT '',
    company_size text NOT NULL DEFAULT '',
    timezone text NOT NULL DEFAULT '',
    updated_at timestamptz NOT NULL DEFAULT now()
);
INSERT INTO workspace_profile DEFAULT VALUES;

-- One row: the data version open windows poll, "<epoch>.<counter>".
CREATE TABLE data_version (
    singleton boolean PRIMARY KEY DEFAULT true CHECK (singleton),
    epoch text NOT NULL DEFAULT md5(random()::text || clock_timestamp()::text),
    counter bigint NOT NULL DEFAULT 0
);
INSERT INTO data_version DEFAULT VALUES;

CREATE TABLE roles (
    id text PRIMARY KEY,
    text text NOT NULL,
    is_system boolean NOT NULL DEFAULT false
);
INSERT INTO roles (id, text, is_system) VALUES ('ADMIN', 'Administrator', true);

CREATE TABLE users (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    email text NOT NULL CHECK (email <> ''),
    first_name text NOT NULL DEFAULT '',
    last_name text NOT NULL DEFAULT '',
    -- argon2id in libsodium's text form
    password_hash text NOT NULL,
    license text NOT NULL DEFAULT 'FULL' CHECK (license IN ('FULL', 'VIEW_ONLY')),
    is_active boolean NOT NULL DEFAULT true,
    must_change_password boolean NOT NULL DEFAULT false,
    created_at timestamptz NOT NULL DEFAULT now(),
    last_login timestamptz
);
CREATE UNIQUE INDEX users_email_idx ON users (lower(email));

CREATE TABLE user_roles (
    user_id bigint NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    role_id text NOT NULL REFERENCES roles (id),
    PRIMARY KEY (user_id, role_id)
);
