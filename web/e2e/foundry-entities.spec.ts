import { expect, test } from './support/fixtures';
import { createWorkspace, type Workspace } from './support/server-api';
import { expectSignedInAt, signInThroughForm } from './support/session';

const ACCOUNTS = [
  'account_id,name,arr,signed_on',
  'A-1,Acme,1200,2024-01-31',
  'A-2,Globex,800,2024-02-15',
  'A-3,Initech,450,2024-03-01',
  '',
].join('\n');

// One known account changes, one is new.
const UPDATE = ['account_id,arr', 'A-2,950', 'A-4,300', ''].join('\n');

test.describe('an entity made through the wizard', () => {
  let workspace: Workspace;

  test.beforeAll(async ({ playwright, baseURL }) => {
    const request = await playwright.request.newContext({ baseURL });
    workspace = await createWorkspace(request, 'Foundry Entities');
    await request.dispose();
  });

  test('is created from a CSV, appended to, previewed and deleted', async ({ page }) => {
    await signInThroughForm(page, workspace, workspace.admin);
    await expectSignedInAt(page, '/home/focus', 30_000);
    await page.goto('/#/foundry/entities/new');

    await page.getByLabel('Upload File').setInputFiles({
      name: 'accounts.csv',
      mimeType: 'text/csv',
      buffer: Buffer.from(ACCOUNTS),
    });
    await expect(page.getByText('Uploaded accounts.csv')).toBeVisible();
    await expect(page.getByRole('textbox', { name: /Entity Object Name/ })).toHaveValue('accounts');
    await page.getByRole('button', { name: 'Next' }).click();

    // Smart Tags asks the server: "name" becomes the primary name and the unique id column the key.
    await expect(page.getByRole('heading', { name: 'Map columns' })).toBeVisible();
    await page.getByRole('switch', { name: 'Smart Tags' }).click();
    await expect(
      page
        .getByRole('row', { name: 'account_id', exact: true })
        .getByRole('switch', { name: 'Primary Key' }),
    ).toBeChecked();
    await page.getByRole('button', { name: 'Next' }).click();
    await expect(page.getByRole('heading', { name: 'Preview and Submit' })).toBeVisible();
    await page.getByRole('button', { name: 'Submit' }).click();

    await expect(page.getByText('Entity created')).toBeVisible();
    await expect(page).toHaveURL(/#\/foundry\/entities$/);
    const row = page.getByRole('button', { name: 'Accounts', exact: true });
    await expect(row).toBeVisible();
    await expect(page.getByText('Records:')).toBeVisible();

    await row.click();
    await page.getByRole('button', { name: 'Append Data' }).click();
    const append = page.getByRole('dialog', { name: 'Append data to Accounts' });
    await append.locator('input[type="file"]').setInputFiles({
      name: 'update.csv',
      mimeType: 'text/csv',
      buffer: Buffer.from(UPDATE),
    });
    await expect(append.getByRole('combobox', { name: 'File column for arr' })).toHaveValue('arr');
    await append.getByRole('button', { name: 'Load records' }).click();
    await expect(page.getByText('Data appended')).toBeVisible();
    await expect(append).toBeHidden();

    // The preview reads the table: four records, the update applied.
    await page.getByRole('button', { name: 'View data' }).click();
    const preview = page.getByRole('dialog', { name: 'Accounts' });
    await expect(preview.getByText('4 rows · 4 columns')).toBeVisible();
    const rows = preview.getByRole('table').locator('tbody tr');
    await expect(rows).toHaveCount(4);
    await expect(rows.nth(1).getByRole('cell')).toHaveText(['A-2', 'Globex', '950', '2024-02-15']);
    await expect(rows.nth(3).getByRole('cell')).toHaveText(['A-4', 'null', '300', 'null']);
    await preview.getByRole('button', { name: 'Close dialog' }).click();

    await page.getByRole('button', { name: 'Delete' }).click();
    const confirm = page.getByRole('dialog', { name: 'Delete entity' });
    await expect(
      confirm.getByText('Delete "Accounts" and all of its 4 records? This can\'t be undone.'),
    ).toBeVisible();
    await confirm.getByRole('button', { name: 'Delete' }).click();
    await expect(page.getByText('Entity deleted')).toBeVisible();
    await expect(page.getByText('No entities yet')).toBeVisible();
  });
});
