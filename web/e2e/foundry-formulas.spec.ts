import { expect, test } from './support/fixtures';
import { createWorkspace, type Workspace } from './support/server-api';
import { expectSignedInAt, signInThroughForm } from './support/session';

const ACCOUNTS = [
  'account_id,name,arr',
  'A-1,Acme,1200',
  'A-2,Globex,800',
  'A-3,Initech,450',
  '',
].join('\n');

test.describe('a calculated column', () => {
  let workspace: Workspace;

  test.beforeAll(async ({ playwright, baseURL }) => {
    const request = await playwright.request.newContext({ baseURL });
    workspace = await createWorkspace(request, 'Foundry Formulas');
    await request.dispose();
  });

  test('is built with the visual builder and its values show in the preview', async ({ page }) => {
    await signInThroughForm(page, workspace, workspace.admin);
    await expectSignedInAt(page, '/home/focus', 30_000);

    // An entity to compute on.
    await page.goto('/#/foundry/entities/new');
    await page.getByLabel('Upload File').setInputFiles({
      name: 'accounts.csv',
      mimeType: 'text/csv',
      buffer: Buffer.from(ACCOUNTS),
    });
    await expect(page.getByText('Uploaded accounts.csv')).toBeVisible();
    await page.getByRole('button', { name: 'Next' }).click();
    await page.getByRole('switch', { name: 'Smart Tags' }).click();
    await expect(
      page
        .getByRole('row', { name: 'account_id', exact: true })
        .getByRole('switch', { name: 'Primary Key' }),
    ).toBeChecked();
    await page.getByRole('button', { name: 'Next' }).click();
    await page.getByRole('button', { name: 'Submit' }).click();
    await expect(page.getByText('Entity created')).toBeVisible();

    // ARR * 2 as "Double ARR", from the visual builder of the edit wizard.
    await page.getByRole('button', { name: 'Accounts', exact: true }).click();
    await page.getByRole('link', { name: 'Details' }).click();
    await page.getByRole('link', { name: 'Edit fields' }).click();
    await page.getByRole('button', { name: 'Next' }).click();
    await page.getByRole('button', { name: 'Add Calculated Field' }).click();
    const dialog = page.getByRole('dialog', { name: 'Advanced options' });
    await dialog.getByRole('textbox', { name: 'Column Display name' }).fill('Double ARR');
    await dialog
      .getByRole('list', { name: 'Columns' })
      .getByRole('button', { name: 'arr' })
      .click();
    await dialog.getByRole('button', { name: 'Operator' }).click();
    await page.getByRole('option', { name: '*', exact: true }).click();
    await dialog.getByRole('button', { name: 'Input' }).click();
    await page.keyboard.type('2');
    await expect(dialog.getByRole('group', { name: 'Formula' })).toContainText('arr*');
    await dialog.getByRole('button', { name: 'Submit' }).click();
    await expect(page.getByRole('row', { name: 'Double ARR', exact: true })).toBeVisible();
    await page.getByRole('button', { name: 'Next' }).click();
    await page.getByRole('button', { name: 'Submit' }).click();
    await expect(page.getByText('Entity updated')).toBeVisible();

    // The refresh computes the column in the background; the preview shows it once done.
    await page.getByRole('button', { name: 'Accounts', exact: true }).click();
    await page.getByRole('link', { name: 'Details' }).click();
    const preview = page.getByRole('tabpanel', { name: 'Data preview' });
    const record = (name: string) => preview.getByRole('row', { name: new RegExp(name) });
    await expect(async () => {
      await preview.getByRole('button', { name: 'Refresh' }).click();
      await expect(record('Acme')).toContainText('12002400', { timeout: 1000 });
    }).toPass({ timeout: 60_000 });
    await expect(record('Globex')).toContainText('8001600');
    await expect(record('Initech')).toContainText('450900');

    // The fields say it is calculated, with nothing wrong in its formula.
    await page.getByRole('tab', { name: /Fields/ }).click();
    await expect(page.getByRole('row', { name: /Double ARR/ })).toContainText('Yes');
  });
});
