import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import {
  emptyResponse,
  installFakeApi,
  jsonResponse,
  resetClientState,
  signIn,
  type FakeApi,
  type RecordedRequest,
} from '../../test/fake-api';
import { sentJson } from '../workspaces/test-kit';
import { ToastHost } from '../ui/toast-host';
import { useUiStore } from '../ui/ui-store';
import type { LearnedExamples } from './api/email-style';
import type { ProfileRecord } from './api/profile';
import { ProfilePage } from './profile-page';

const BASE = '/api/v1/client/acme/';

function record(fields: Partial<ProfileRecord> = {}): ProfileRecord {
  return {
    first_name: 'Ana',
    last_name: 'Kos',
    title: 'CSM',
    department: 'Customer Success',
    mobile: '',
    timezone: null,
    email: 'ana@acme.test',
    email_signature: '',
    roles: ['HOME', 'INSIGHTS'],
    groups: [
      { id: 1, name: 'Enterprise', manager: true },
      { id: 2, name: 'EMEA', manager: false },
    ],
    license: 'VIEW_ONLY',
    last_login: new Date(Date.now() - 3 * 24 * 3600 * 1000).toISOString(),
    ...fields,
  };
}

interface Server {
  profile: ProfileRecord;
  emails: string;
  learned: LearnedExamples;
  /** An answer that replaces the normal one for a path, once per request. */
  failures: Map<string, Response>;
}

let server: Server;
let api: FakeApi;

function route(request: RecordedRequest): Response {
  const path = request.url.pathname.slice(BASE.length);
  const key = `${request.method} ${path}`;
  const failure = server.failures.get(key);
  if (failure !== undefined) return failure.clone();
  switch (key) {
    case 'GET users/7/':
      return jsonResponse(200, server.profile);
    case 'PATCH users/7/': {
      const { id: _id, ...changes } = sentJson(request) as Partial<ProfileRecord> & { id: number };
      server.profile = { ...server.profile, ...changes };
      return jsonResponse(200, server.profile);
    }
    case 'GET users/roles':
      return jsonResponse(200, [
        { id: 'HOME', text: 'Home user' },
        { id: 'INSIGHTS', text: 'Analyst' },
      ]);
    case 'GET profile/email-style':
      return jsonResponse(200, { emails: server.emails });
    case 'PATCH profile/email-style':
      server.emails = (sentJson(request) as { emails: string }).emails;
      return jsonResponse(200, { emails: server.emails });
    case 'POST vlmail/email-style/learn':
      return jsonResponse(200, server.learned);
    case 'POST users/set-password':
      return jsonResponse(200, { detail: 'Password changed.' });
    default:
      return emptyResponse(404);
  }
}

function validationError(field: string, message: string): Response {
  return jsonResponse(400, { code: 'invalid', message, errors: { [field]: message } });
}

beforeEach(() => {
  resetClientState();
  signIn({ id: 7, company_name: 'Acme', full_name: 'Ana Kos' });
  server = {
    profile: record(),
    emails: '',
    learned: { examples: [], text: '', scanned: false },
    failures: new Map(),
  };
  api = installFakeApi(route);
});

afterEach(() => {
  useUiStore.getState().setTheme('light');
});

function renderPage() {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <ProfilePage />
      <ToastHost />
    </QueryClientProvider>,
  );
  return { user: userEvent.setup() };
}

async function loadedForm() {
  return screen.findByRole('form', { name: 'Profile' });
}

function requests(method: string, path: string) {
  return api.requestsTo(BASE + path).filter((request) => request.method === method);
}

describe('ProfilePage header', () => {
  it('shows who the user is, their roles by name, groups and seat', async () => {
    renderPage();
    expect(await screen.findByRole('heading', { level: 1, name: 'Ana Kos' })).toBeVisible();
    expect(
      await screen.findByText('ana@acme.test · Acme · CSM · last sign-in 3 days ago'),
    ).toBeVisible();
    const badges = screen.getByRole('list', { name: 'Roles, groups and license' });
    await within(badges).findByText('Analyst');
    expect(
      within(badges)
        .getAllByRole('listitem')
        .map((item) => item.textContent),
    ).toEqual(['Home user', 'Analyst', 'Enterprise · manager', 'EMEA', 'View-only license']);
  });
});

describe('ProfilePage profile card', () => {
  it.each([
    ['12345', 'Enter a 10-digit number (digits only)', false],
    ['0123456789', null, true],
  ])('mobile "%s"', async (mobile, error, canSave) => {
    const { user } = renderPage();
    const form = await loadedForm();
    await user.type(within(form).getByLabelText('Mobile'), mobile);
    const message = within(form).queryByText('Enter a 10-digit number (digits only)');
    if (error === null) expect(message).not.toBeInTheDocument();
    else expect(message).toBeVisible();
    expect(within(form).getByRole('button', { name: 'Save changes' })).toHaveProperty(
      'disabled',
      !canSave,
    );
  });

  it('saves only the changed fields with the id, then shows the saved record', async () => {
    server.profile = record({ mobile: '0987654321', timezone: 'Asia/Tokyo' });
    const { user } = renderPage();
    const form = await loadedForm();
    const save = within(form).getByRole('button', { name: 'Save changes' });
    expect(save).toBeDisabled();

    await user.clear(within(form).getByLabelText('Mobile'));
    expect(
      within(form).queryByText('Enter a 10-digit number (digits only)'),
    ).not.toBeInTheDocument();
    await user.selectOptions(
      within(form).getByLabelText('Time zone'),
      within(form).getByRole('option', { name: /^Workspace default \/ this computer \(.+\)$/ }),
    );
    await user.click(save);

    expect(await screen.findByText('Profile updated')).toBeVisible();
    expect(sentJson(requests('PATCH', 'users/7/')[0])).toEqual({
      id: 7,
      mobile: '',
      timezone: null,
    });
    expect(within(form).getByLabelText('Mobile')).toHaveValue('');
    expect(save).toBeDisabled();
    expect(requests('GET', 'users/7/').length).toBe(2);
  });

  it('requires a first name once edited, and Reset drops the edits', async () => {
    const { user } = renderPage();
    const form = await loadedForm();
    const firstName = within(form).getByLabelText('First name');
    expect(within(form).queryByText('First name is required')).not.toBeInTheDocument();

    await user.clear(firstName);
    expect(within(form).getByText('First name is required')).toBeVisible();
    expect(within(form).getByRole('button', { name: 'Save changes' })).toBeDisabled();

    await user.click(within(form).getByRole('button', { name: 'Reset' }));
    expect(firstName).toHaveValue('Ana');
    expect(within(form).queryByText('First name is required')).not.toBeInTheDocument();
  });

  it('keeps the input when the save fails', async () => {
    server.failures.set('PATCH users/7/', validationError('title', 'Title is too long.'));
    const { user } = renderPage();
    const form = await loadedForm();
    await user.clear(within(form).getByLabelText('Title'));
    await user.type(within(form).getByLabelText('Title'), 'Head of CS');
    await user.click(within(form).getByRole('button', { name: 'Save changes' }));

    expect(await screen.findByText('Could not save profile')).toBeVisible();
    expect(screen.getByText('Title is too long.')).toBeVisible();
    expect(within(form).getByLabelText('Title')).toHaveValue('Head of CS');
    expect(within(form).getByRole('button', { name: 'Save changes' })).toBeEnabled();
  });

  it('shows a plain-text signature escaped, with its line break', async () => {
    server.profile = record({ email_signature: 'Ana Kos\nRevenue < $1M & growing' });
    renderPage();
    const form = await loadedForm();
    const signature = within(form).getByRole('textbox', { name: 'Email signature' });
    expect(signature.innerHTML).toBe('Ana Kos<br>Revenue &lt; $1M &amp; growing');
    expect(signature).toHaveTextContent('Revenue < $1M & growing');
  });

  it('never puts unsafe markup of a stored HTML signature into the page', async () => {
    server.profile = record({
      email_signature: '<p><b>Ana</b><img src="x" onerror="window.hacked=1"></p>',
    });
    renderPage();
    const form = await loadedForm();
    expect(within(form).getByRole('textbox', { name: 'Email signature' }).innerHTML).toBe(
      '<p><b>Ana</b></p>',
    );
  });
});

describe('ProfilePage e-mail style', () => {
  it.each([
    [
      'no sent mail at all',
      false,
      'Import your mailbox (Manage → Integrations → Import e-mail) or send a few e-mails from Vantlock first.',
    ],
    ['only short or quoted mail', true, 'Your sent e-mails are too short or quoted replies only.'],
  ])('learning with %s explains why nothing came back', async (_name, scanned, message) => {
    server.learned = { examples: [], text: '', scanned };
    const { user } = renderPage();
    await user.click(await screen.findByRole('button', { name: 'Learn from my sent mail' }));
    expect(await screen.findByText('No sent mail to learn from')).toBeVisible();
    expect(screen.getByText(message)).toBeVisible();
    expect(sentJson(requests('POST', 'vlmail/email-style/learn')[0])).toEqual({ limit: 5 });
    expect(screen.getByRole('button', { name: 'Save style' })).toBeDisabled();
  });

  it('puts learned examples up for review, then saves them', async () => {
    server.emails = 'Old example';
    server.learned = { examples: ['One', 'Two'], text: 'One\n---\nTwo', scanned: true };
    const { user } = renderPage();
    const style = screen.getByRole('textbox', { name: 'My e-mail style' });
    expect(await screen.findByDisplayValue('Old example')).toBe(style);

    await user.click(screen.getByRole('button', { name: 'Learn from my sent mail' }));
    expect(await screen.findByText('2 examples picked from your sent mail')).toBeVisible();
    expect(screen.getByText('Review them, then save.')).toBeVisible();
    expect(style).toHaveValue('One\n---\nTwo');

    await user.click(screen.getByRole('button', { name: 'Save style' }));
    expect(await screen.findByText('E-mail style saved')).toBeVisible();
    expect(sentJson(requests('PATCH', 'profile/email-style')[0])).toEqual({
      emails: 'One\n---\nTwo',
    });
    expect(style).toHaveValue('One\n---\nTwo');
    expect(screen.getByRole('button', { name: 'Save style' })).toBeDisabled();
  });

  it('keeps the text when saving fails', async () => {
    server.failures.set(
      'PATCH profile/email-style',
      validationError('emails', 'Your e-mail style can hold at most 20,000 characters.'),
    );
    const { user } = renderPage();
    const style = screen.getByRole('textbox', { name: 'My e-mail style' });
    await user.type(style, 'My words');
    await user.click(screen.getByRole('button', { name: 'Save style' }));
    expect(await screen.findByText('Could not save')).toBeVisible();
    expect(screen.getByText('Your e-mail style can hold at most 20,000 characters.')).toBeVisible();
    expect(style).toHaveValue('My words');
  });
});

describe('ProfilePage password', () => {
  async function fill(
    user: ReturnType<typeof userEvent.setup>,
    next: string,
    confirmation: string,
  ) {
    const card = screen.getByRole('form', { name: 'Change password' });
    await user.type(within(card).getByLabelText('Current password'), 'Old-pass-1');
    await user.type(within(card).getByLabelText('New password'), next);
    await user.type(within(card).getByLabelText('Confirm new password'), confirmation);
    return card;
  }

  it.each([
    ['eight letters', 'abcdefgh', 'abcdefgh', 'At least 8 characters, letters and numbers'],
    ['all digits', '12345678', '12345678', 'At least 8 characters, letters and numbers'],
    ['a different confirmation', 'abcdefg1', 'abcdefg2', 'Passwords do not match'],
  ])('refuses %s', async (_name, next, confirmation, error) => {
    const { user } = renderPage();
    const card = await fill(user, next, confirmation);
    expect(within(card).getByText(error, { selector: '.vl-field__error' })).toBeVisible();
    expect(within(card).getByRole('button', { name: 'Update password' })).toBeDisabled();
  });

  it('sends the three values and empties the fields', async () => {
    const { user } = renderPage();
    const card = await fill(user, 'New-pass-22', 'New-pass-22');
    await user.click(within(card).getByRole('button', { name: 'Update password' }));
    expect(await screen.findByText('Password changed')).toBeVisible();
    expect(sentJson(requests('POST', 'users/set-password')[0])).toEqual({
      old_password: 'Old-pass-1',
      password: 'New-pass-22',
      confirmPassword: 'New-pass-22',
    });
    expect(within(card).getByLabelText('New password')).toHaveValue('');
  });

  it('shows the server’s reason and keeps the input when the change fails', async () => {
    server.failures.set(
      'POST users/set-password',
      validationError('old_password', 'The current password is wrong.'),
    );
    const { user } = renderPage();
    const card = await fill(user, 'New-pass-22', 'New-pass-22');
    await user.click(within(card).getByRole('button', { name: 'Update password' }));
    expect(await screen.findByText('Could not change password')).toBeVisible();
    expect(screen.getByText('The current password is wrong.')).toBeVisible();
    expect(within(card).getByLabelText('New password')).toHaveValue('New-pass-22');
  });
});

describe('ProfilePage appearance', () => {
  it('switches the theme', async () => {
    const { user } = renderPage();
    await user.click(screen.getByRole('radio', { name: 'Dark' }));
    expect(useUiStore.getState().theme).toBe('dark');
    expect(document.documentElement).toHaveAttribute('data-theme', 'dark');
  });
});
