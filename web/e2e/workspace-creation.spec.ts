import { expect, test } from './support/fixtures';

test.describe('workspace creation in a browser', () => {
  test('creates a workspace on the real server and arrives signed in on the landing page', async ({
    page,
    request,
  }) => {
    const company = `Northwind ${Date.now()}`;
    await page.goto('/#/workspaces/new');
    await page.getByLabel('Company name').fill(company);
    await page.getByLabel('First name').fill('Ada');
    await page.getByLabel('Last name').fill('Moss');
    await page.getByLabel('Work email').fill('ada@northwind.test');
    await page.getByLabel('Password').fill('first-pass-1');
    await page.getByRole('button', { name: 'Create workspace' }).click();

    await expect(page.getByText('Route: /home/focus')).toBeVisible({ timeout: 30_000 });

    // The session the page kept names the workspace the server registered, with a real token.
    const session = await page.evaluate(() => localStorage.getItem('vantlock.auth') ?? '');
    const listed = (await (await request.get('/api/v1/local/workspaces/')).json()) as {
      workspaces: { workspace: string; company: string }[];
    };
    const created = listed.workspaces.find((w) => w.company === company);
    expect(created).toBeTruthy();
    const workspace = created?.workspace ?? '';
    expect(session).toContain(workspace);
    const token = /"access(?:Token)?":"([^"]+)"/.exec(session)?.[1];
    expect(token).toBeTruthy();
    const version = await request.get(`/api/v1/client/${workspace}/ds_services/data-version`, {
      headers: { Authorization: `Bearer ${token ?? ''}` },
    });
    expect(version.status()).toBe(200);
  });
});
