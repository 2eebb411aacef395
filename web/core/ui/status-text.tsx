import './display.css';

export type StatusTone = 'success' | 'danger' | 'warning' | 'muted';

const tones: Record<string, StatusTone> = {};
for (const word of ['SUCCESS', 'COMPLETED', 'ACTIVE', 'DONE', 'CONNECTED', 'PUBLISHED'])
  tones[word] = 'success';
for (const word of ['FAILURE', 'FAILED', 'ERROR', 'REVOKED']) tones[word] = 'danger';
for (const word of ['PENDING', 'STARTED', 'RUNNING', 'PROGRESS', 'IN_PROGRESS', 'RETRY', 'DRAFT'])
  tones[word] = 'warning';

/** The tone a status word is shown in; words the table does not know are muted. */
export function statusTone(status: string | null | undefined): StatusTone {
  return tones[(status ?? '').trim().toUpperCase()] ?? 'muted';
}

/** A status word, upper-cased and coloured by its tone, or "—" when there is none. */
export function StatusText({ status }: { status: string | null | undefined }) {
  const word = (status ?? '').trim().toUpperCase();
  return (
    <span className={`vl-status vl-status--${statusTone(word)}`}>{word === '' ? '—' : word}</span>
  );
}
