import { expect, test } from './support/fixtures';
import { fromBody, waitForMail } from './support/outbox';
import { createWorkspace } from './support/server-api';
import {
  expectRoute,
  expectSignedInAt,
  signInForm,
  signInThroughForm,
  signOut,
  storedSession,
} from './support/session';

test.describe('sign-in against the real server', () => {
  test('signs out, and back in with the workspace and e-mail prefilled', async ({
    page,
    request,
  }) => {
    const workspace = await createWorkspace(request, 'Prefill');
    await signInThroughForm(page, workspace, workspace.admin);
    await expectSignedInAt(page, '/home/focus');
    const before = await storedSession(page);

    await signOut(page, 'Ada Admin');
    await expectRoute(page, '/login');
    const form = signInForm(page);
    await expect(form.getByLabel('Workspace')).toHaveValue(workspace.id);
    await expect(form.getByLabel('Email')).toHaveValue(workspace.admin.email);
    await expect(form.getByLabel('Password', { exact: true })).toHaveValue('');
    // A chosen sign-out needs no explanation on the sign-in screen.
    await expect(form.getByRole('status')).toHaveCount(0);
    expect(await storedSession(page)).toMatchObject({
      access: null,
      refresh: null,
      user: null,
      lastWorkspace: workspace.id,
      lastEmail: workspace.admin.email,
    });
    // The server forgot the session too: its refresh token no longer renews anything.
    const renewal = await request.post(`/api/v1/client/${workspace.id}/users/token/refresh/`, {
      data: { refresh: before?.refresh },
    });
    expect(renewal.status()).toBe(401);

    await form.getByLabel('Password', { exact: true }).fill(workspace.admin.password);
    await form.getByRole('button', { name: 'Sign in' }).click();
    await expectSignedInAt(page, '/home/focus');
  });

  test("shows the server's message for a wrong password and keeps the form filled", async ({
    page,
    request,
  }) => {
    const workspace = await createWorkspace(request, 'Wrong');
    await signInThroughForm(page, workspace, { ...workspace.admin, password: 'not-the-pass-1' });

    await expect(page.getByRole('alert')).toHaveText('Incorrect e-mail or password.');
    await expectRoute(page, '/login');
    const form = signInForm(page);
    await expect(form.getByLabel('Email')).toHaveValue(workspace.admin.email);
    await expect(form.getByLabel('Password', { exact: true })).toHaveValue('not-the-pass-1');
    expect((await storedSession(page))?.access ?? null).toBeNull();
  });

  test('resets the password with the code mailed to the local outbox', async ({
    page,
    request,
    services,
  }) => {
    const workspace = await createWorkspace(request, 'Reset');
    await page.goto('/#/login');
    await page
      .getByLabel('Workspace')
      .selectOption({ label: `${workspace.company} (${workspace.id})` });
    await page.getByLabel('Email').fill(workspace.admin.email);
    await page.getByRole('button', { name: 'Forgot password?' }).click();
    await page.getByRole('button', { name: 'Send reset code' }).click();
    await expect(page.getByRole('status')).toContainText(
      'If that account exists, a reset code was sent to it.',
    );

    const mail = await waitForMail(services, workspace.id, workspace.admin.email, 'reset code');
    const code = fromBody(mail, /reset code: ([A-Z0-9-]+)/);
    // Typed carelessly: lower case, with blanks around it.
    await page.getByLabel('Reset code').pressSequentially(` ${code.toLowerCase()} `);
    await expect(page.getByLabel('Reset code')).toHaveValue(` ${code} `);
    await page.getByLabel('New password', { exact: true }).fill('fresh-pass-2');
    await page.getByLabel('Confirm new password').fill('fresh-pass-2');
    await page.getByRole('button', { name: 'Set new password' }).click();
    await expect(page.getByRole('status')).toHaveText(
      'Password changed. Sign in with your new password.',
    );

    const form = signInForm(page);
    await form.getByLabel('Password', { exact: true }).fill('fresh-pass-2');
    await form.getByRole('button', { name: 'Sign in' }).click();
    await expectSignedInAt(page, '/home/focus');
  });
});
