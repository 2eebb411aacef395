// The local outbox as the user would find it: one .eml file per mail under
// <data folder>/outbox/<workspace>/, named by the mail's id.
import { readFile, readdir } from 'node:fs/promises';
import path from 'node:path';

import { expect } from '@playwright/test';

import type { ServicesState } from './local-services';

export interface OutboxMail {
  file: string;
  to: string;
  subject: string;
  body: string;
}

function parseMail(file: string, text: string): OutboxMail {
  const split = text.indexOf('\r\n\r\n');
  const head = split === -1 ? text : text.slice(0, split);
  const header = (name: string) =>
    new RegExp(`^${name}: (.*)$`, 'mi').exec(head)?.[1]?.trim() ?? '';
  return {
    file,
    to: header('To'),
    subject: header('Subject'),
    body: split === -1 ? '' : text.slice(split + 4),
  };
}

export async function outboxMails(state: ServicesState, workspace: string): Promise<OutboxMail[]> {
  const folder = path.join(state.dataDir, 'outbox', workspace);
  let names: string[];
  try {
    names = await readdir(folder);
  } catch {
    return [];
  }
  const files = names
    .filter((name) => name.endsWith('.eml'))
    .sort((a, b) => Number.parseInt(a, 10) - Number.parseInt(b, 10));
  return Promise.all(
    files.map(async (name) => parseMail(name, await readFile(path.join(folder, name), 'utf8'))),
  );
}

/** The newest mail to `to` whose subject contains `subject`, waiting for it to arrive. */
export async function waitForMail(
  state: ServicesState,
  workspace: string,
  to: string,
  subject: string,
): Promise<OutboxMail> {
  let found: OutboxMail | undefined;
  await expect
    .poll(
      async () => {
        const mails = await outboxMails(state, workspace);
        found = mails.filter((mail) => mail.to === to && mail.subject.includes(subject)).at(-1);
        return found !== undefined;
      },
      { message: `a mail to ${to} about "${subject}" in the outbox`, timeout: 10_000 },
    )
    .toBe(true);
  if (found === undefined) throw new Error('unreachable: the poll passed without a mail');
  return found;
}

/** The first match of `pattern`'s first group in the mail's body. */
export function fromBody(mail: OutboxMail, pattern: RegExp): string {
  const value = pattern.exec(mail.body)?.[1];
  if (value === undefined) throw new Error(`no ${String(pattern)} in the mail:\n${mail.body}`);
  return value;
}
