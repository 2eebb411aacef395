import { expect, test } from './support/fixtures';
import { makeWorkspace, openSignedIn, signInThroughApi } from './support/profile-workspace';

interface LocalStatus {
  data_dir: string;
  database: string;
  celery_eager: boolean;
  email_backend: string;
  version: string;
}

test.describe('System and profile screens', () => {
  test('the System screen shows the running server’s own report, browser-mode notes included', async ({
    page,
    request,
  }) => {
    const workspace = await makeWorkspace(request);
    const signIn = await signInThroughApi(request, workspace);
    const status = (await (await request.get('/api/v1/local/status/')).json()) as LocalStatus;

    await openSignedIn(page, workspace, signIn, '/system');
    await expect(
      page.getByRole('heading', { level: 1, name: 'System & diagnostics' }),
    ).toBeVisible();

    const platform = page.getByRole('region', { name: 'Platform configuration' });
    const row = (label: string) =>
      platform
        .locator('.vl-kv__row')
        .filter({ has: page.getByText(label, { exact: true }) })
        .locator('dd');
    await expect(row('Backend version')).toHaveText(status.version);
    await expect(row('Data directory')).toHaveText(status.data_dir);
    await expect(row('Database')).toHaveText(status.database);
    // This server delivers to the local outbox, in-process, with no AI provider on a fresh machine.
    expect(status.email_backend).toContain('Outbox');
    await expect(row('E-mail')).toHaveText('Local outbox');
    expect(status.celery_eager).toBe(true);
    await expect(row('Background tasks')).toHaveText('In-process (eager)');
    await expect(row('AI text')).toHaveText('offline summaries');

    const backend = page.getByRole('region', { name: 'Backend' });
    await expect(backend.getByText('Online')).toBeVisible();
    await expect(backend.getByText('configured via VITE_API_BASE')).toBeVisible();
    await expect(page.getByRole('button', { name: 'Open data folder' })).toHaveCount(0);
    await expect(page.getByRole('button', { name: 'Restart backend' })).toHaveCount(0);
    await expect(
      page.getByText('Logs are available when running inside the desktop app.'),
    ).toBeVisible();
  });

  test('profile changes, a formatted signature and the e-mail style are there after a reload', async ({
    page,
    request,
  }) => {
    const workspace = await makeWorkspace(request);
    const signIn = await signInThroughApi(request, workspace);
    await openSignedIn(page, workspace, signIn, '/profile');

    const form = page.getByRole('form', { name: 'Profile' });
    await expect(form.getByLabel('First name')).toHaveValue('Ada');
    const badges = page.getByRole('list', { name: 'Roles, groups and license' });
    await expect(badges.getByRole('listitem')).toHaveText(['ADMIN', 'Full license']);

    await form.getByLabel('Title').fill('Head of Customer Success');
    await form.getByLabel('Mobile').fill('12345');
    await expect(form.getByText('Enter a 10-digit number (digits only)')).toBeVisible();
    await expect(form.getByRole('button', { name: 'Save changes' })).toBeDisabled();
    await form.getByLabel('Mobile').fill('0123456789');
    await form.getByLabel('Time zone').selectOption('Asia/Tokyo');

    const signature = form.getByRole('textbox', { name: 'Email signature' });
    await signature.click();
    await page.keyboard.type('Ada Lovel');
    await page.keyboard.press('Shift+Enter');
    await page.keyboard.type('Vantlock ');
    await form.getByRole('button', { name: 'Bold' }).click();
    await page.keyboard.type('CS');
    await form.getByRole('button', { name: 'Save changes' }).click();
    await expect(page.getByText('Profile updated')).toBeVisible();

    // Nothing is learned from a mailbox that sent nothing yet.
    await page.getByRole('button', { name: 'Learn from my sent mail' }).click();
    await expect(page.getByText('No sent mail to learn from')).toBeVisible();
    await expect(
      page.getByText(
        'Import your mailbox (Manage → Integrations → Import e-mail) or send a few e-mails from Vantlock first.',
      ),
    ).toBeVisible();
    const style = page.getByRole('textbox', { name: 'My e-mail style' });
    await style.fill('Hi Sam,\nQuick one: can we move Thursday?\n---\nThanks all,\nAda');
    await page.getByRole('button', { name: 'Save style' }).click();
    await expect(page.getByText('E-mail style saved')).toBeVisible();

    await page.reload();
    await expect(form.getByLabel('Title')).toHaveValue('Head of Customer Success');
    await expect(form.getByLabel('Mobile')).toHaveValue('0123456789');
    await expect(form.getByLabel('Time zone')).toHaveValue('Asia/Tokyo');
    await expect(signature).toContainText('Ada Lovel');
    await expect(signature.locator('b, strong')).toHaveText('CS');
    await expect(
      page.getByText('Head of Customer Success', { exact: false }).first(),
    ).toBeVisible();
    await expect(style).toHaveValue(
      'Hi Sam,\nQuick one: can we move Thursday?\n---\nThanks all,\nAda',
    );
    await expect(form.getByRole('button', { name: 'Save changes' })).toBeDisabled();
  });
});
