-- Identity and access: roles and their rights, seats, groups, sign-in tokens, reset codes, invitations, and
-- the local outbox that system mail lands in while no mail server is connected.

-- Each role but ADMIN unlocks one area of the access map; ADMIN unlocks all of them and holds every right
-- without rows in role_permissions, so a new code can never be missing from it.
ALTER TABLE roles ADD COLUMN area text CHECK (area IN ('home', 'insights', 'modeller', 'foundry', 'settings'));
ALTER TABLE roles ADD COLUMN position integer NOT NULL DEFAULT 0;
UPDATE roles SET text = 'ADMIN', position = 0 WHERE id = 'ADMIN';
INSERT INTO roles (id, text, is_system, area, position) VALUES
    ('DEFAULT', 'DEFAULT', true, 'home', 1),
    ('HOME', 'HOME', true, 'home', 2),
    ('INSIGHTS', 'INSIGHTS', true, 'insights', 3),
    ('MODELLER', 'MODELLER', true, 'modeller', 4),
    ('FOUNDRY', 'FOUNDRY', true, 'foundry', 5),
    ('SETTINGS', 'SETTINGS', true, 'settings', 6);

CREATE TABLE permissions (
    code text PRIMARY KEY CHECK (code ~ '^[A-Z]+(_[A-Z]+)+$'),
    module text NOT NULL,
    position integer NOT NULL
);
INSERT INTO permissions (code, module, position) VALUES
    ('BOARD_CREATE', 'Insights', 1), ('BOARD_EDIT', 'Insights', 2), ('BOARD_DELETE', 'Insights', 3),
    ('METRIC_CARD_SHARE', 'Insights', 4),
    ('COHORTS_CREATE', 'Insights', 5), ('COHORTS_EDIT', 'Insights', 6), ('COHORTS_DELETE', 'Insights', 7),
    ('PRIORITY_MATRIX_CREATE', 'Insights', 8), ('PRIORITY_MATRIX_EDIT', 'Insights', 9),
    ('ENTITY_CREATE', 'Foundry', 10), ('ENTITY_EDIT', 'Foundry', 11), ('ENTITY_DELETE', 'Foundry', 12),
    ('FOUNDRY_CREATE', 'Foundry', 13), ('FOUNDRY_EDIT', 'Foundry', 14), ('FOUNDRY_DELETE', 'Foundry', 15),
    ('OPTMLY_CREATE', 'Modeler', 16), ('OPTMLY_EDIT', 'Modeler', 17), ('OPTMLY_DELETE', 'Modeler', 18),
    ('SCORECARD_CREATE', 'Modeler', 19), ('SCORECARD_EDIT', 'Modeler', 20), ('SCORECARD_DELETE', 'Modeler', 21),
    ('EMAIL_SEND', 'Home', 22), ('TASKS_CREATE', 'Home', 23),
    ('USERS_EDIT', 'Administration', 24), ('USERS_DELETE', 'Administration', 25),
    ('INVITES_CREATE', 'Administration', 26), ('INVITES_DELETE', 'Administration', 27),
    ('AUDIT_VIEW', 'Administration', 28),
    ('INTEGRATIONS_EDIT', 'Administration', 29), ('INTEGRATIONS_DELETE', 'Administration', 30),
    ('CONFIGURATIONS_CREATE', 'Administration', 31), ('CONFIGURATIONS_EDIT', 'Administration', 32),
    ('CONFIGURATIONS_DELETE', 'Administration', 33);

CREATE TABLE role_permissions (
    role_id text NOT NULL REFERENCES roles (id) ON DELETE CASCADE,
    code text NOT NULL REFERENCES permissions (code) ON DELETE CASCADE,
    PRIMARY KEY (role_id, code)
);
INSERT INTO role_permissions (role_id, code)
SELECT r.role_id, p.code FROM (VALUES
    ('DEFAULT', ARRAY['TASKS_CREATE', 'EMAIL_SEND']),
    ('HOME', ARRAY['TASKS_CREATE', 'EMAIL_SEND', 'BOARD_CREATE', 'BOARD_EDIT', 'BOARD_DELETE']),
    ('INSIGHTS', ARRAY['BOARD_CREATE', 'BOARD_EDIT', 'BOARD_DELETE', 'METRIC_CARD_SHARE', 'COHORTS_CREATE',
                       'COHORTS_EDIT', 'COHORTS_DELETE', 'PRIORITY_MATRIX_CREATE', 'PRIORITY_MATRIX_EDIT']),
    ('MODELLER', ARRAY['OPTMLY_CREATE', 'OPTMLY_EDIT', 'OPTMLY_DELETE', 'SCORECARD_CREATE', 'SCORECARD_EDIT',
                       'SCORECARD_DELETE', 'COHORTS_CREATE', 'COHORTS_EDIT']),
    ('FOUNDRY', ARRAY['ENTITY_CREATE', 'ENTITY_EDIT', 'ENTITY_DELETE', 'FOUNDRY_CREATE', 'FOUNDRY_EDIT',
                      'FOUNDRY_DELETE']),
    ('SETTINGS', ARRAY['USERS_EDIT', 'INVITES_CREATE', 'INVITES_DELETE', 'AUDIT_VIEW', 'INTEGRATIONS_EDIT',
                       'INTEGRATIONS_DELETE', 'CONFIGURATIONS_CREATE', 'CONFIGURATIONS_EDIT',
                       'CONFIGURATIONS_DELETE'])
) AS r (role_id, codes)
CROSS JOIN LATERAL unnest(r.codes) AS p (code);

-- A seat may also be missing (a user without a license); the seat limits live in seat_limits.
ALTER TABLE users ALTER COLUMN license DROP NOT NULL;
ALTER TABLE users ALTER COLUMN license DROP DEFAULT;
ALTER TABLE users ADD COLUMN title text NOT NULL DEFAULT '';
ALTER TABLE users ADD COLUMN department text NOT NULL DEFAULT '';
ALTER TABLE users ADD COLUMN mobile text NOT NULL DEFAULT '';
ALTER TABLE users ADD COLUMN timezone text;
ALTER TABLE users ADD COLUMN email_signature text NOT NULL DEFAULT '';

CREATE TABLE seat_limits (
    license text PRIMARY KEY CHECK (license IN ('FULL', 'VIEW_ONLY')),
    seats integer CHECK (seats >= 0)
);
INSERT INTO seat_limits (license, seats) VALUES ('FULL', NULL), ('VIEW_ONLY', NULL);

CREATE TABLE user_groups (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    name text NOT NULL CHECK (name <> ''),
    manager_id bigint REFERENCES users (id) ON DELETE SET NULL,
    created_at timestamptz NOT NULL DEFAULT now()
);
CREATE TABLE group_members (
    group_id bigint NOT NULL REFERENCES user_groups (id) ON DELETE CASCADE,
    user_id bigint NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    PRIMARY KEY (group_id, user_id)
);
CREATE INDEX group_members_user_idx ON group_members (user_id);
CREATE INDEX user_groups_manager_idx ON user_groups (manager_id);

-- Refresh tokens are kept only as SHA-256 hashes. A refresh hands out the next token of the same family and
-- marks the old one used; presenting a used one again revokes the whole family.
CREATE TABLE refresh_tokens (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    user_id bigint NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    family uuid NOT NULL,
    token_hash bytea NOT NULL UNIQUE,
    created_at timestamptz NOT NULL DEFAULT now(),
    expires_at timestamptz NOT NULL,
    used_at timestamptz,
    revoked_at timestamptz
);
CREATE INDEX refresh_tokens_family_idx ON refresh_tokens (family);

CREATE TABLE password_reset_codes (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    user_id bigint NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    code_hash bytea NOT NULL,
    created_at timestamptz NOT NULL DEFAULT now(),
    expires_at timestamptz NOT NULL,
    attempts integer NOT NULL DEFAULT 0,
    used_at timestamptz
);
CREATE INDEX password_reset_codes_user_idx ON password_reset_codes (user_id);

-- The invite key is shown to the people who may manage invitations ("Copy link"), so it is kept as issued.
CREATE TABLE invitations (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    email text NOT NULL CHECK (email <> ''),
    first_name text NOT NULL DEFAULT '',
    last_name text NOT NULL DEFAULT '',
    roles text[] NOT NULL DEFAULT '{}',
    license text CHECK (license IN ('FULL', 'VIEW_ONLY')),
    invite_key text NOT NULL UNIQUE,
    invited_by bigint REFERENCES users (id) ON DELETE SET NULL,
    status text NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'accepted', 'withdrawn')),
    created_on timestamptz NOT NULL DEFAULT now(),
    accepted_at timestamptz
);
CREATE UNIQUE INDEX invitations_pending_email_idx ON invitations (lower(email)) WHERE status = 'pending';

CREATE TABLE outbox_messages (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    subject text NOT NULL DEFAULT '',
    sender text NOT NULL DEFAULT '',
    recipients text[] NOT NULL DEFAULT '{}',
    cc text[] NOT NULL DEFAULT '{}',
    bcc text[] NOT NULL DEFAULT '{}',
    sent_at timestamptz NOT NULL DEFAULT now(),
    html text,
    body text NOT NULL DEFAULT '',
    source text NOT NULL DEFAULT 'system',
    account_name text,
    campaign_id text,
    entity360_id text,
    user_id bigint REFERENCES users (id) ON DELETE SET NULL
);
CREATE INDEX outbox_messages_sent_idx ON outbox_messages (sent_at DESC);

CREATE TABLE inactive_email_settings (
    singleton boolean PRIMARY KEY DEFAULT true CHECK (singleton),
    scan_frequency_hours integer NOT NULL CHECK (scan_frequency_hours BETWEEN 1 AND 168),
    scan_history_weeks integer NOT NULL CHECK (scan_history_weeks BETWEEN 1 AND 52),
    domains text[] NOT NULL DEFAULT '{}',
    updated_at timestamptz NOT NULL DEFAULT now()
);
