import { useQuery } from '@tanstack/react-query';
import { Sparkles } from 'lucide-react';
import { useState } from 'react';

import { Button } from '../../ui/button';
import { Card } from '../../ui/card';
import { TextArea } from '../../ui/inputs';
import { toast } from '../../ui/ui-store';
import { emailStyleQuery, useLearnEmailStyle, useSaveEmailStyle } from '../api/email-style';

export function EmailStyleCard() {
  const style = useQuery(emailStyleQuery());
  const learn = useLearnEmailStyle();
  const save = useSaveEmailStyle();
  // The user's text until saved; null while the stored examples are shown untouched.
  const [edit, setEdit] = useState<string | null>(null);

  const onLearn = () => {
    learn.mutate(undefined, {
      onSuccess: (learned) => {
        if (learned.examples.length > 0) {
          setEdit(learned.text);
          toast.success(
            `${learned.examples.length} examples picked from your sent mail`,
            'Review them, then save.',
          );
          return;
        }
        toast.error(
          'No sent mail to learn from',
          learned.scanned
            ? 'Your sent e-mails are too short or quoted replies only.'
            : 'Import your mailbox (Manage → Integrations → Import e-mail) or send a few e-mails from Vantlock first.',
        );
      },
      onError: (error) => {
        toast.error('Could not read your sent mail', error.message);
      },
    });
  };

  const onSave = () => {
    if (edit === null) return;
    save.mutate(edit, {
      onSuccess: () => {
        toast.success(
          'E-mail style saved',
          '“Write like me” in Refine with AI now uses these examples.',
        );
        setEdit(null);
      },
      onError: (error) => {
        toast.error('Could not save', error.message);
      },
    });
  };

  return (
    <Card title="My e-mail style">
      <p className="profile-page__text">
        A few e-mails you wrote. “Write like me” (Send Email → Refine with AI) rewrites drafts in
        this tone.
      </p>
      <TextArea
        aria-label="My e-mail style"
        rows={8}
        value={edit ?? style.data?.emails ?? ''}
        placeholder={
          style.isPending ? 'Loading…' : 'Paste two or three of your e-mails here, separated by ---'
        }
        onChange={(event) => {
          setEdit(event.target.value);
        }}
      />
      <div className="profile-page__actions">
        <Button
          icon={<Sparkles size={16} />}
          title="Pick recent e-mails you sent (Gmail sync, e-mail import or Vantlock sends)"
          loading={learn.isPending}
          onClick={onLearn}
        >
          Learn from my sent mail
        </Button>
        <Button
          variant="primary"
          disabled={edit === null}
          loading={save.isPending}
          onClick={onSave}
        >
          Save style
        </Button>
      </div>
    </Card>
  );
}
