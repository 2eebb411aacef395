import { expect, test } from './support/fixtures';
import { fromBody, waitForMail } from './support/outbox';
import {
  acceptOnBehalf,
  createWorkspace,
  invite,
  signInThroughApi,
  uniqueName,
  type Account,
} from './support/server-api';
import { expectRoute, expectSignedInAt, signInThroughForm, storedSession } from './support/session';

function invitee(firstName: string): Account {
  const local = uniqueName(firstName)
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '.');
  return { email: `${local}@invited.test`, password: '', firstName, lastName: 'Invitee' };
}

test.describe('invitations against the real server', () => {
  test('an invitee opens the mailed link, creates the account and arrives signed in', async ({
    page,
    request,
    services,
  }) => {
    const workspace = await createWorkspace(request, 'Invites');
    const person = invitee('Bea');
    await invite(request, workspace, person);
    const mail = await waitForMail(services, workspace.id, person.email, 'invited');
    const link = fromBody(mail, /(http\S+\/#\/invite\?\S+)/);

    await page.goto(link);
    await expect(page.getByRole('heading', { name: `Join ${workspace.company}` })).toBeVisible();
    await expect(
      page.getByText(
        `You were invited as ${person.email}. Choose a password to create your account.`,
      ),
    ).toBeVisible();
    await expect(page.getByLabel('First name')).toHaveValue('Bea');
    await expect(page.getByLabel('Last name')).toHaveValue('Invitee');

    // The password rule answers before the server is asked.
    await page.getByLabel('Password', { exact: true }).fill('abcdefgh');
    await page.getByLabel('Confirm password').fill('abcdefgh');
    await page.getByRole('button', { name: 'Create my account' }).click();
    await expect(page.getByRole('alert')).toHaveText('Mix letters and numbers.');

    await page.getByLabel('Password', { exact: true }).fill('bea-pass-12');
    await page.getByLabel('Confirm password').fill('bea-pass-12');
    await page.getByRole('button', { name: 'Create my account' }).click();
    await expectSignedInAt(page, '/profile?welcome=1');
    expect((await storedSession(page))?.user).toMatchObject({ email: person.email });

    // The account is real: the new password signs in on the server.
    const answer = await signInThroughApi(request, workspace.id, {
      email: person.email,
      password: 'bea-pass-12',
    });
    expect(answer.must_change_password).toBeFalsy();

    // The link is spent.
    await page.goto(link);
    await expect(page.getByRole('heading', { name: 'Invite not valid' })).toBeVisible();
  });

  test('a user with an issued password who types /insights/boards ends there after both steps', async ({
    page,
    request,
    services,
  }) => {
    const workspace = await createWorkspace(request, 'Issued');
    const person = invitee('Cai');
    await invite(request, workspace, person);
    const invitation = await waitForMail(services, workspace.id, person.email, 'invited');
    await acceptOnBehalf(request, workspace, fromBody(invitation, /code: (\S+)/));
    const account = await waitForMail(services, workspace.id, person.email, 'account');
    const temporary = fromBody(account, /temporary password: (\S+)/);

    await signInThroughForm(page, workspace, { email: person.email, password: temporary });
    await expectRoute(page, '/set-password');
    await page.goto('/#/insights/boards');
    await expectRoute(page, '/set-password');
    await expect(page.getByRole('heading', { name: 'Set a new password' })).toBeVisible();

    await page.getByLabel('Temporary password').fill(temporary);
    await page.getByLabel('New password', { exact: true }).fill('cai-own-pass-3');
    await page.getByLabel('Confirm new password').fill('cai-own-pass-3');
    await page.getByRole('button', { name: 'Set password' }).click();

    await expect(page.getByRole('heading', { name: 'Complete your profile' })).toBeVisible();
    await expect(page.getByLabel('First name')).toHaveValue('Cai');
    await page.getByLabel('Title').fill('Customer Success Manager');
    await page.getByLabel('Department').fill('Success');
    await page.getByRole('button', { name: 'Save and continue' }).click();
    await expectSignedInAt(page, '/insights/boards');

    // Both steps reached the server: the own password works and is no longer one to replace, and
    // the profile holds what was typed.
    const answer = await signInThroughApi(request, workspace.id, {
      email: person.email,
      password: 'cai-own-pass-3',
    });
    expect(answer.must_change_password).toBeFalsy();
    const profile = await request.get(`/api/v1/client/${workspace.id}/users/${answer.id}/`, {
      headers: { Authorization: `Bearer ${answer.access}` },
    });
    expect(await profile.json()).toMatchObject({
      first_name: 'Cai',
      title: 'Customer Success Manager',
      department: 'Success',
    });
  });
});
