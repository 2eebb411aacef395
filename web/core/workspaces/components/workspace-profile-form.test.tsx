import { screen, within } from '@testing-library/react';
import { userEvent } from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import {
  installFakeApi,
  jsonResponse,
  resetClientState,
  signIn,
  type RecordedRequest,
} from '../../../test/fake-api';
import { workspaceKeys } from '../api/workspace-keys';
import type { WorkspaceProfile } from '../api/workspace-profile';
import { FALLBACK_TIME_ZONES } from '../time-zones';
import { renderSettings, sentJson } from '../test-kit';
import { WorkspaceProfileForm } from './workspace-profile-form';

const PATH = '/api/v1/client/acme/configuration/workspace';

const PROFILE: WorkspaceProfile = {
  workspace: 'acme',
  name: 'Acme',
  website: 'acme.test',
  company_size: '11-50',
  timezone: '',
  sizes: ['1-10', '11-50', '51-200'],
  can_edit: true,
};

function installServer(profile: WorkspaceProfile, save?: (request: RecordedRequest) => Response) {
  return installFakeApi((request) => {
    if (request.url.pathname !== PATH) return jsonResponse(404, { detail: 'Not found.' });
    if (request.method === 'PATCH' && save !== undefined) return save(request);
    return jsonResponse(200, profile);
  });
}

beforeEach(() => {
  resetClientState();
  signIn();
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe('WorkspaceProfileForm', () => {
  it('loads the profile into the fields with its choices', async () => {
    installServer({ ...PROFILE, timezone: 'Europe/Berlin' });
    renderSettings(<WorkspaceProfileForm />);
    expect(screen.getByRole('status')).toHaveTextContent('Loading…');

    expect(await screen.findByLabelText('Company name')).toHaveValue('Acme');
    expect(screen.getByText(/^Shown on invites, e-mails and exports\./).textContent).toBe(
      "Shown on invites, e-mails and exports. Workspace id acme can't be changed.",
    );
    expect(screen.getByText('acme', { selector: 'code' })).toBeInTheDocument();
    expect(screen.getByLabelText('Website')).toHaveValue('acme.test');
    const size = screen.getByLabelText('Company size');
    expect(size).toHaveValue('11-50');
    expect(
      within(size)
        .getAllByRole('option')
        .map((option) => option.textContent),
    ).toEqual(['Not set', '1-10 employees', '11-50 employees', '51-200 employees']);
    expect(screen.getByLabelText('Default time zone')).toHaveValue('Europe/Berlin');
    expect(screen.getByLabelText('Default time zone')).toHaveAccessibleDescription(
      'Used for e-mail schedules and the calendar unless a user picks their own zone in Profile.',
    );
    expect(screen.getByRole('button', { name: 'Save' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Reset' })).toBeDisabled();
  });

  it('offers the fixed zones when the platform cannot list its own', async () => {
    vi.spyOn(Intl, 'supportedValuesOf').mockImplementation(() => {
      throw new RangeError('not supported');
    });
    installServer(PROFILE);
    renderSettings(<WorkspaceProfileForm />);
    const zone = await screen.findByLabelText('Default time zone');
    const options = within(zone)
      .getAllByRole('option')
      .map((option) => option.textContent);
    expect(options[0]).toMatch(/^Not set \(each user's computer zone: .+\)$/);
    expect(options.slice(1)).toEqual(FALLBACK_TIME_ZONES);
    expect(zone).toHaveValue('');
  });

  it('enables Reset and Save only for a change, and refuses a blank name', async () => {
    const user = userEvent.setup();
    installServer(PROFILE);
    renderSettings(<WorkspaceProfileForm />);
    const name = await screen.findByLabelText('Company name');
    expect(name).toHaveAttribute('maxLength', '64');

    await user.type(name, ' Corp');
    expect(screen.getByRole('button', { name: 'Save' })).toBeEnabled();
    expect(screen.getByRole('button', { name: 'Reset' })).toBeEnabled();

    await user.clear(name);
    expect(name).toHaveAccessibleDescription('Required');
    expect(screen.getByRole('button', { name: 'Save' })).toBeDisabled();

    await user.selectOptions(screen.getByLabelText('Company size'), '');
    await user.click(screen.getByRole('button', { name: 'Reset' }));
    expect(name).toHaveValue('Acme');
    expect(screen.getByLabelText('Company size')).toHaveValue('11-50');
    expect(screen.getByRole('button', { name: 'Reset' })).toBeDisabled();
  });

  it('saves the four fields, takes the answer and says so with the saved name', async () => {
    const user = userEvent.setup();
    const server = installServer(PROFILE, () =>
      jsonResponse(200, {
        ...PROFILE,
        name: 'Acme Corp',
        timezone: 'Europe/London',
        company_size: '',
      }),
    );
    const client = renderSettings(<WorkspaceProfileForm />);
    await user.type(await screen.findByLabelText('Company name'), ' Corp');
    await user.selectOptions(screen.getByLabelText('Company size'), '');
    await user.selectOptions(screen.getByLabelText('Default time zone'), 'Europe/London');
    await user.click(screen.getByRole('button', { name: 'Save' }));

    const toast = await screen.findByText('Workspace updated');
    expect(toast.parentElement).toHaveTextContent('Acme Corp');
    const [patch] = server.requests.filter((request) => request.method === 'PATCH');
    expect(sentJson(patch)).toEqual({
      name: 'Acme Corp',
      website: 'acme.test',
      company_size: '',
      timezone: 'Europe/London',
    });
    expect(client.getQueryData(workspaceKeys.profile())).toMatchObject({ name: 'Acme Corp' });
    // The saved values are the new starting point.
    expect(screen.getByRole('button', { name: 'Save' })).toBeDisabled();
  });

  it('keeps the edits and shows the message when the save fails', async () => {
    const user = userEvent.setup();
    installServer(PROFILE, () => jsonResponse(400, { message: 'Website is not a domain' }));
    renderSettings(<WorkspaceProfileForm />);
    await user.type(await screen.findByLabelText('Website'), '/x');
    await user.click(screen.getByRole('button', { name: 'Save' }));

    const toast = await screen.findByText('Could not save');
    expect(toast.parentElement).toHaveTextContent('Website is not a domain');
    expect(screen.getByLabelText('Website')).toHaveValue('acme.test/x');
    expect(screen.getByRole('button', { name: 'Save' })).toBeEnabled();
  });

  it('is read-only for a role that cannot edit', async () => {
    installServer({ ...PROFILE, can_edit: false });
    renderSettings(<WorkspaceProfileForm />);
    expect(await screen.findByLabelText('Company name')).toBeDisabled();
    for (const label of ['Website', 'Company size', 'Default time zone']) {
      expect(screen.getByLabelText(label)).toBeDisabled();
    }
    expect(screen.queryByRole('button', { name: 'Save' })).not.toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Reset' })).not.toBeInTheDocument();
    expect(screen.getByText(/^Shown on invites/).textContent).toMatch(
      /Read-only: your role can't change workspace settings\.$/,
    );
  });
});
