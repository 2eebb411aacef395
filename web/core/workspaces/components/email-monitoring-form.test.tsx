import { screen } from '@testing-library/react';
import { userEvent } from '@testing-library/user-event';
import { beforeEach, describe, expect, it } from 'vitest';

import {
  installFakeApi,
  jsonResponse,
  resetClientState,
  signIn,
  type RecordedRequest,
} from '../../../test/fake-api';
import type { EmailMonitoring } from '../api/email-monitoring';
import { workspaceKeys } from '../api/workspace-keys';
import { EmailMonitoringForm } from './email-monitoring-form';
import { renderSettings, sentJson } from '../test-kit';

const PATH = '/api/v1/client/acme/configuration/inactive-email';

const SETTINGS: EmailMonitoring = {
  scan_frequency_hours: 12,
  scan_history_weeks: 4,
  domains: ['acme.test', 'globex.test'],
  configured: true,
  can_edit: true,
};

const INTRO =
  'Controls the "customers waiting on a reply" digests built from connected Gmail / Outlook mailboxes: how often mail is scanned, how far back, and which customer domains count.';

function installServer(settings: EmailMonitoring, save?: (request: RecordedRequest) => Response) {
  return installFakeApi((request) => {
    if (request.url.pathname !== PATH) return jsonResponse(404, { detail: 'Not found.' });
    if (request.method === 'PUT' && save !== undefined) return save(request);
    return jsonResponse(200, settings);
  });
}

beforeEach(() => {
  resetClientState();
  signIn();
});

describe('EmailMonitoringForm', () => {
  it.each([
    ['configured settings', SETTINGS, ['12', '4', 'acme.test\nglobex.test'], INTRO],
    [
      'the defaults',
      {
        ...SETTINGS,
        scan_frequency_hours: null,
        scan_history_weeks: null,
        domains: null,
        configured: false,
      },
      ['24', '1', ''],
      `${INTRO} Not configured yet: defaults shown.`,
    ],
  ])('starts from %s', async (_, settings, [hours, weeks, domains], intro) => {
    installServer(settings);
    renderSettings(<EmailMonitoringForm />);
    expect(screen.getByRole('status')).toHaveTextContent('Loading…');

    expect(await screen.findByLabelText('Scan every (hours)')).toHaveValue(hours);
    expect(screen.getByLabelText('Look back (weeks)')).toHaveValue(weeks);
    expect(screen.getByLabelText('Customer domains')).toHaveValue(domains);
    expect(screen.getByText(/^Controls the/).textContent).toBe(intro);
    expect(
      screen.getByRole('heading', { name: 'Unresponded e-mail monitoring' }),
    ).toBeInTheDocument();
  });

  it.each([
    ['0', '1', 'hours', '1–168 hours'],
    ['169', '1', 'hours', '1–168 hours'],
    ['abc', '1', 'hours', '1–168 hours'],
    ['', '1', 'hours', '1–168 hours'],
    ['1.5', '1', 'hours', '1–168 hours'],
    ['0', '53', 'hours', '1–168 hours'],
    ['2', '53', 'weeks', '1–52 weeks'],
    ['2', '0', 'weeks', '1–52 weeks'],
    ['168', '52', null, null],
    ['1', '1', null, null],
  ])('hours "%s" and weeks "%s": error on %s', async (hours, weeks, field, message) => {
    const user = userEvent.setup();
    installServer(SETTINGS);
    renderSettings(<EmailMonitoringForm />);
    const hoursBox = await screen.findByLabelText('Scan every (hours)');
    const weeksBox = screen.getByLabelText('Look back (weeks)');
    await user.clear(hoursBox);
    if (hours !== '') await user.type(hoursBox, hours);
    await user.clear(weeksBox);
    await user.type(weeksBox, weeks);

    const save = screen.getByRole('button', { name: 'Save' });
    if (field === null) {
      expect(hoursBox).not.toHaveAttribute('aria-invalid');
      expect(weeksBox).not.toHaveAttribute('aria-invalid');
      expect(save).toBeEnabled();
      return;
    }
    const [wrong, right] = field === 'hours' ? [hoursBox, weeksBox] : [weeksBox, hoursBox];
    expect(wrong).toHaveAccessibleDescription(message);
    expect(right).not.toHaveAttribute('aria-invalid');
    expect(save).toBeDisabled();
  });

  it('saves numbers and the domains as typed, and takes the answer', async () => {
    const user = userEvent.setup();
    const server = installServer(SETTINGS, () =>
      jsonResponse(200, { ...SETTINGS, scan_frequency_hours: 6, domains: ['initech.test'] }),
    );
    const client = renderSettings(<EmailMonitoringForm />);
    const hours = await screen.findByLabelText('Scan every (hours)');
    await user.clear(hours);
    await user.type(hours, '6');
    await user.clear(screen.getByLabelText('Customer domains'));
    await user.type(screen.getByLabelText('Customer domains'), 'initech.test{Enter} ');
    await user.click(screen.getByRole('button', { name: 'Save' }));

    expect(await screen.findByText('E-mail monitoring saved')).toBeInTheDocument();
    const [put] = server.requests.filter((request) => request.method === 'PUT');
    expect(sentJson(put)).toEqual({
      scan_frequency_hours: 6,
      scan_history_weeks: 4,
      domains: 'initech.test\n ',
    });
    expect(client.getQueryData(workspaceKeys.emailMonitoring())).toMatchObject({
      domains: ['initech.test'],
    });
    expect(screen.getByLabelText('Customer domains')).toHaveValue('initech.test');
  });

  it('keeps the edits and shows the message when the save fails', async () => {
    const user = userEvent.setup();
    installServer(SETTINGS, () => jsonResponse(500, { error: 'Mail settings locked' }));
    renderSettings(<EmailMonitoringForm />);
    const weeks = await screen.findByLabelText('Look back (weeks)');
    await user.clear(weeks);
    await user.type(weeks, '8');
    await user.click(screen.getByRole('button', { name: 'Save' }));

    const toast = await screen.findByText('Could not save');
    expect(toast.parentElement).toHaveTextContent('Mail settings locked');
    expect(weeks).toHaveValue('8');
  });

  it('is read-only for a role that cannot edit', async () => {
    installServer({ ...SETTINGS, can_edit: false });
    renderSettings(<EmailMonitoringForm />);
    expect(await screen.findByLabelText('Scan every (hours)')).toBeDisabled();
    expect(screen.getByLabelText('Look back (weeks)')).toBeDisabled();
    expect(screen.getByLabelText('Customer domains')).toBeDisabled();
    expect(screen.queryByRole('button', { name: 'Save' })).not.toBeInTheDocument();
  });
});
