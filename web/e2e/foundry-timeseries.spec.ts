import type { Page } from '@playwright/test';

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

const USAGE = [
  'account_id,month,logins',
  'A-1,2025-01-01,120',
  'A-1,2025-02-01,134',
  'A-2,2025-01-01,48',
  '',
].join('\n');

function csv(name: string, text: string) {
  return { name, mimeType: 'text/csv', buffer: Buffer.from(text) };
}

/** Opens the picker labelled `label` and takes the option whose text starts with `option`. */
async function pick(page: Page, label: RegExp, option: string) {
  await page.getByLabel(label).click();
  await page
    .getByRole('listbox')
    .getByRole('option', { name: new RegExp(`^${option}`) })
    .click();
}

async function createAccounts(page: Page) {
  await page.goto('/#/foundry/entities/new');
  await page.getByLabel('Upload File').setInputFiles(csv('accounts.csv', ACCOUNTS));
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
}

test.describe('a time series made through the wizard', () => {
  let workspace: Workspace;

  test.beforeAll(async ({ playwright, baseURL }) => {
    const request = await playwright.request.newContext({ baseURL });
    workspace = await createWorkspace(request, 'Foundry Time Series');
    await request.dispose();
  });

  test('is created from a CSV, mapped to an entity, listed and shown', async ({ page }) => {
    await signInThroughForm(page, workspace, workspace.admin);
    await expectSignedInAt(page, '/home/focus', 30_000);
    await createAccounts(page);

    await page.goto('/#/foundry/timeseries/new');
    await expect(page.getByRole('heading', { name: 'Choose Type' })).toBeVisible();
    await page.getByLabel(/Upload Data/).setInputFiles(csv('usage.csv', USAGE));
    await expect(page.getByText('Uploaded usage.csv')).toBeVisible();
    await expect(page.getByLabel(/Foundry Object Name/)).toHaveValue('usage');
    await pick(page, /^Source File Type/, 'Metric');
    await pick(page, /^Aggregation/, 'Agg. Level');
    await pick(page, /^Source Type/, 'Usage');
    await page.getByRole('button', { name: 'Next' }).click();

    await expect(page.getByRole('heading', { name: 'Choose Columns' })).toBeVisible();
    await pick(page, /^ID Column/, 'account_id');
    await pick(page, /^Primary Date column/, 'month');
    await pick(page, /^Measure Column/, 'logins');
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: 'Next' }).click();

    // The only entity, matched on its field named like the ID column.
    await expect(page.getByRole('heading', { name: 'Map file to an entity' })).toBeVisible();
    await expect(page.getByLabel(/^Entity field 1/)).toHaveText('account_id');
    await expect(page.getByLabel(/^Series column 1/)).toHaveText('account_id');
    await page.getByRole('button', { name: 'Submit' }).click();

    await expect(page.getByText('Time series created')).toBeVisible();
    await expect(page).toHaveURL(/#\/foundry\/timeseries$/);
    const row = page.getByRole('button', { name: 'Usage', exact: true });
    await expect(async () => {
      await page.reload();
      await expect(row).toHaveAttribute('title', 'Usage (usage) · metric · 3 records', {
        timeout: 2000,
      });
    }).toPass();

    await page.getByRole('link', { name: 'Details' }).click();
    await expect(page.getByRole('heading', { name: 'Usage' })).toBeVisible();
    await expect(page.getByText('usage · Aggregated level · 3+ records')).toBeVisible();
    const data = page.getByRole('region', { name: 'Data' });
    await expect(data.getByText('3 rows · 3 columns')).toBeVisible();
    await expect(page.getByText('account_id → Accounts')).toBeVisible();
  });
});
