import { expect, test } from './support/fixtures';
import { createWorkspace, type Workspace } from './support/server-api';
import { expectSignedInAt, signInThroughForm } from './support/session';

const ACCOUNTS = [
  'account_id,name,arr,signed_on',
  'A-1,Acme,1200,2024-01-31',
  'A-2,Globex,800,2024-02-15',
  'A-3,Initech,450,2024-03-01',
  'A-4,Umbrella,2000,2024-03-20',
  '',
].join('\n');

test.describe('importing a file for a new entity', () => {
  let workspace: Workspace;

  test.beforeAll(async ({ playwright, baseURL }) => {
    const request = await playwright.request.newContext({ baseURL });
    workspace = await createWorkspace(request, 'Foundry Import');
    await request.dispose();
  });

  test('uploads a CSV, previews it as the server read it, and filters its rows', async ({
    page,
  }) => {
    await signInThroughForm(page, workspace, workspace.admin);
    await expectSignedInAt(page, '/home/focus', 30_000);
    await page.goto('/#/foundry/entities/new');
    await expect(page.getByRole('heading', { name: 'Name your entity' })).toBeVisible();

    await page.getByLabel('Upload File').setInputFiles({
      name: 'accounts.csv',
      mimeType: 'text/csv',
      buffer: Buffer.from(ACCOUNTS),
    });
    await expect(page.getByText('Uploaded accounts.csv')).toBeVisible();

    await page.getByRole('button', { name: 'View File' }).click();
    const preview = page.getByRole('dialog', { name: 'accounts.csv' });
    const table = preview.getByRole('table');
    await expect(table.getByRole('columnheader')).toHaveText([
      'account_idtext',
      'nametext',
      'arrinteger',
      'signed_ondate',
    ]);
    await expect(table.locator('tbody tr')).toHaveCount(4);
    await expect(table.locator('tbody tr').first().getByRole('cell')).toHaveText([
      'A-1',
      'Acme',
      '1200',
      '2024-01-31',
    ]);
    await preview.getByRole('button', { name: 'Close dialog' }).click();

    // The file names the entity, so the mapping step is one "Next" away; the row filter lives there.
    await expect(page.getByRole('textbox', { name: /Entity Display Name/ })).toHaveValue(
      'Accounts',
    );
    await expect(page.getByRole('textbox', { name: /Entity Object Name/ })).toHaveValue('accounts');
    await page.getByRole('button', { name: 'Next' }).click();
    await expect(page.getByRole('heading', { name: 'Map columns' })).toBeVisible();
    await expect(
      page
        .getByRole('row', { name: 'arr', exact: true })
        .getByRole('combobox', { name: 'Data type' }),
    ).toHaveValue('number');
    await expect(
      page
        .getByRole('row', { name: 'signed_on', exact: true })
        .getByRole('combobox', { name: 'Date Format' }),
    ).toHaveValue('YYYY-MM-DD');

    await page.getByRole('button', { name: 'Filter rows' }).click();
    const filter = page.getByRole('dialog', { name: 'Filter rows before loading' });
    await filter.getByRole('combobox', { name: 'Column' }).selectOption('arr');
    await filter.getByRole('combobox', { name: 'Operator' }).selectOption('gt');
    await filter.getByRole('textbox', { name: 'Value' }).fill('700');
    await filter.getByRole('button', { name: 'Apply filter' }).click();

    await expect(page.getByText('Rows filtered (3 of 4)')).toBeVisible();
    await expect(page.getByText('3 of 4 rows kept.')).toBeVisible();
    await page.getByRole('button', { name: 'Preview File' }).click();
    const kept = page.getByRole('dialog').getByRole('table');
    await expect(kept.locator('tbody tr')).toHaveCount(3);
    await expect(kept.locator('tbody tr td:first-child')).toHaveText(['A-1', 'A-2', 'A-4']);
  });
});
