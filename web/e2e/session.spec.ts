import { removeWorkspace } from './support/cluster';
import { expect, test } from './support/fixtures';
import { fromBody, waitForMail } from './support/outbox';
import { acceptOnBehalf, createWorkspace, invite, uniqueName } from './support/server-api';
import {
  WORKSPACE_MISSING,
  escaped,
  expectRoute,
  expectSignedInAt,
  signInForm,
  signInThroughForm,
  storedSession,
  workspaceUnavailable,
} from './support/session';

// The shortest access-token life the server accepts.
const TOKEN_MINUTES = 1;

test.describe('the session over time', () => {
  test('an expired access token is renewed without the user noticing', async ({
    page,
    request,
    services,
    apiServer,
  }) => {
    test.setTimeout(4 * 60_000);
    await apiServer.restart({ ACCESS_TOKEN_MINUTES: TOKEN_MINUTES });

    // A user whose first screen has to call the server with the token: the forced password change.
    const workspace = await createWorkspace(request, 'Expiry');
    const email = `${uniqueName('dee').replace(/\W+/g, '.')}@invited.test`;
    await invite(request, workspace, { email, firstName: 'Dee', lastName: 'Later' });
    const invitation = await waitForMail(services, workspace.id, email, 'invited');
    await acceptOnBehalf(request, workspace, fromBody(invitation, /code: (\S+)/));
    const temporary = fromBody(
      await waitForMail(services, workspace.id, email, 'account'),
      /temporary password: (\S+)/,
    );
    await signInThroughForm(page, workspace, { email, password: temporary });
    await expectRoute(page, '/set-password');
    const before = await storedSession(page);

    // The server's clock decides expiry, so the test waits it out.
    await page.waitForTimeout(TOKEN_MINUTES * 60_000 + 5_000);

    const refreshed = page.waitForResponse((response) =>
      response.url().endsWith('/users/token/refresh/'),
    );
    const changed = page.waitForResponse(
      (response) => response.url().endsWith('/users/set-password') && response.status() === 200,
    );
    await page.getByLabel('Temporary password').fill(temporary);
    await page.getByLabel('New password', { exact: true }).fill('dee-own-pass-4');
    await page.getByLabel('Confirm new password').fill('dee-own-pass-4');
    await page.getByRole('button', { name: 'Set password' }).click();

    expect((await refreshed).status()).toBe(200);
    await changed;
    await expect(page.getByRole('heading', { name: 'Complete your profile' })).toBeVisible();
    const after = await storedSession(page);
    expect(after?.access).toBeTruthy();
    expect(after?.access).not.toBe(before?.access);
    expect(after?.logoutMessage).toBeNull();
    await page.getByRole('button', { name: 'Skip for now' }).click();
    await expectSignedInAt(page, '/home/focus');
  });

  test('a session whose workspace left the machine while the program was closed ends with the reason', async ({
    page,
    request,
    services,
    apiServer,
  }) => {
    // Another workspace stays, so the sign-in screen has something to offer afterwards.
    await createWorkspace(request, 'Bystander');
    const workspace = await createWorkspace(request, 'Vanishing');
    await signInThroughForm(page, workspace, workspace.admin);
    await expectSignedInAt(page, '/home/focus');

    // The program closes, the workspace goes, and the program starts again.
    await apiServer.stop();
    await removeWorkspace(services, workspace.id);
    await apiServer.start();
    await page.reload();

    await expectRoute(page, '/login');
    const form = signInForm(page);
    // Whichever check notices first explains it: the list of this machine's workspaces, or the
    // server refusing a request to the workspace.
    await expect(form.getByRole('status')).toHaveText(
      new RegExp(
        `^(${escaped(workspaceUnavailable(workspace.id))}|${escaped(WORKSPACE_MISSING)})$`,
      ),
    );
    await expect(
      form.getByLabel('Workspace').locator(`option[value="${workspace.id}"]`),
    ).toHaveCount(0);
    expect(await storedSession(page)).toMatchObject({ access: null, user: null });
  });
});
