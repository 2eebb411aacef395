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
    const session = await page.evaluate(() =>
      JSON.parse(localStorage.getItem('vantlock.auth') ?? '{}'),
    );
    const listed = await (await request.get('/api/v1/local/workspaces/')).json();
    const created = listed.workspaces.find((w: { company: string }) => w.company === company);
    expect(created).toBeTruthy();
    expect(JSON.stringify(session)).toContain(created.workspace);
    const token = JSON.stringify(session).match(/"access(?:Token)?":"([^"]+)"/)?.[1];
    expect(token).toBeTruthy();
    const version = await request.get(
      `/api/v1/client/${created.workspace}/ds_services/data-version`,
      {
        headers: { Authorization: `Bearer ${token}` },
      },
    );
    expect(version.status()).toBe(200);
  });
});
