import { expect, test } from './support/fixtures';
import { expectRoute, expectSignedInAt, storedSession } from './support/session';

test.describe('workspace creation in a browser', () => {
  test('a fresh machine opens onto the workspace creation, which ends signed in on the landing page', async ({
    page,
    request,
  }) => {
    const listedBefore = (await (await request.get('/api/v1/local/workspaces/')).json()) as {
      workspaces: unknown[];
    };
    expect(listedBefore.workspaces, 'this spec runs before any other makes a workspace').toEqual(
      [],
    );

    // Nobody is signed in: the guard sends the visitor to the sign-in, which finds no workspace.
    await page.goto('/');
    await expectRoute(page, '/workspaces/new');

    const company = `Northwind ${Date.now()}`;
    await page.getByLabel('Company name').fill(company);
    await page.getByLabel('First name').fill('Ada');
    await page.getByLabel('Last name').fill('Moss');
    await page.getByLabel('Work email').fill('ada@northwind.test');
    await page.getByLabel('Password').fill('first-pass-1');
    await page.getByRole('button', { name: 'Create workspace' }).click();

    await expectSignedInAt(page, '/home/focus', 30_000);

    // The session the page kept names the workspace the server registered, with a working token.
    const listed = (await (await request.get('/api/v1/local/workspaces/')).json()) as {
      workspaces: { workspace: string; company: string }[];
    };
    const created = listed.workspaces.find((w) => w.company === company);
    expect(created).toBeTruthy();
    const workspace = created?.workspace ?? '';
    const session = await storedSession(page);
    expect(session).toMatchObject({ workspace, lastWorkspace: workspace });
    expect(session?.user).toMatchObject({ email: 'ada@northwind.test', fullName: 'Ada Moss' });
    const version = await request.get(`/api/v1/client/${workspace}/ds_services/data-version`, {
      headers: { Authorization: `Bearer ${session?.access ?? ''}` },
    });
    expect(version.status()).toBe(200);
  });
});
