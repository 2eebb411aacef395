-- Each user's examples of their own writing, which drafting uses to write in their tone. Free text: the
-- examples are separated by lines of "---".
CREATE TABLE email_styles (
    user_id bigint PRIMARY KEY REFERENCES users (id) ON DELETE CASCADE,
    emails text NOT NULL DEFAULT '',
    updated_at timestamptz NOT NULL DEFAULT now()
);

-- Every mail a user sent, whatever carried it, as one relation: learning a user's style reads this and
-- nothing else. Today only mail sent from Vantlock itself lands in the outbox; mailbox sync and e-mail import
-- add their own branches (UNION ALL) here when they arrive. Drafts, test sends and system mail are not
-- something the user sent.
CREATE VIEW sent_mail AS
SELECT 'outbox'::text AS origin,
       m.id::text AS origin_id,
       m.user_id,
       m.subject,
       m.html,
       m.body,
       m.sent_at
FROM outbox_messages m
WHERE m.user_id IS NOT NULL
  AND m.source IN ('send', 'schedule', 'campaign');

CREATE INDEX outbox_messages_sender_sent_idx ON outbox_messages (user_id, sent_at DESC) WHERE user_id IS NOT NULL;
