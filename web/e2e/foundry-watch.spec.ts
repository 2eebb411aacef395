import { chmod, mkdtemp, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';

import { type APIRequestContext } from '@playwright/test';

import { expect, test } from './support/fixtures';
import { createWorkspace, signInThroughApi, type Workspace } from './support/server-api';
import { expectSignedInAt, signInThroughForm } from './support/session';

const ACCOUNTS = ['account_id,name,arr', 'A-1,Acme,1200', 'A-2,Globex,800', ''].join('\n');
// Dropped into the watched folder: one known account changes, one is new.
const DROPPED = ['account_id,arr', 'A-2,950', 'A-3,300', ''].join('\n');

/** The Accounts entity, made through the same API calls the wizard makes. */
async function createAccounts(request: APIRequestContext, workspace: Workspace): Promise<void> {
  const { access } = await signInThroughApi(request, workspace.id, workspace.admin);
  const headers = { Authorization: `Bearer ${access}` };
  const base = `/api/v1/client/${workspace.id}`;
  const uploaded = await request.post(`${base}/foundry/filestore/`, {
    headers,
    multipart: {
      file: { name: 'accounts.csv', mimeType: 'text/csv', buffer: Buffer.from(ACCOUNTS) },
    },
  });
  expect(uploaded.status()).toBe(201);
  const { id: fileId } = (await uploaded.json()) as { id: string };
  const column = (name: string, type: string, tags: string[] = [], key = false) => ({
    name,
    display_name: name,
    data_type: type,
    tags,
    is_primary_key: key,
  });
  const created = await request.post(`${base}/entity/`, {
    headers,
    data: {
      object_name: 'accounts',
      display_name: 'Accounts',
      entity_type: 'account',
      source: { type: 'USER', object_id: fileId },
      columns: [
        column('account_id', 'STRING', ['id'], true),
        column('name', 'STRING', ['primary_name']),
        column('arr', 'NUMBER', ['kpi']),
      ],
    },
  });
  expect(created.status(), await created.text()).toBe(201);
}

test.describe('a watched folder', () => {
  let workspace: Workspace;
  let folder: string | undefined;

  test.beforeAll(async ({ playwright, baseURL }) => {
    const request = await playwright.request.newContext({ baseURL });
    workspace = await createWorkspace(request, 'Foundry Watch');
    await createAccounts(request, workspace);
    await request.dispose();
    folder = await mkdtemp(path.join(os.tmpdir(), 'vantlock-watched-'));
    await chmod(folder, 0o755);
  });

  test.afterAll(async () => {
    if (folder !== undefined) await rm(folder, { recursive: true, force: true });
  });

  test('appends the file dropped into it, and the entity says its insights are updated', async ({
    page,
  }) => {
    if (folder === undefined) throw new Error('no watched folder');
    await writeFile(path.join(folder, 'accounts-update.csv'), DROPPED, { mode: 0o644 });
    await signInThroughForm(page, workspace, workspace.admin);
    await expectSignedInAt(page, '/home/focus', 30_000);
    await page.goto('/#/foundry/entities');

    await page.getByRole('button', { name: 'Accounts', exact: true }).click();
    await page.getByRole('button', { name: 'Watch a folder / database' }).click();
    const dialog = page.getByRole('dialog', { name: 'Watch a source · Accounts' });
    await dialog.getByLabel('Folder on this computer').fill(folder);
    await dialog.getByLabel('File name pattern').fill('*.csv');
    await dialog.getByRole('switch', { name: /Also load the files already in the folder/ }).click();
    await dialog.getByRole('button', { name: 'Save' }).click();
    await expect(page.getByText('Folder watched; checking it now')).toBeVisible();

    // The check runs as a job of its own, then the refresh the append started.
    await page.goto('/#/foundry/jobs');
    const check = page.getByRole('row').filter({ hasText: 'Check watched source' });
    await expect(check.getByText('SUCCESS')).toBeVisible({ timeout: 30_000 });

    await page.goto('/#/foundry/entities');
    const row = page.getByRole('button', { name: 'Accounts', exact: true });
    await expect(page.getByText('Insights updated')).toBeVisible({ timeout: 30_000 });
    await row.click();
    await page.getByRole('button', { name: 'View data' }).click();
    const preview = page.getByRole('dialog', { name: 'Accounts' });
    await expect(preview.getByText('3 rows · 3 columns')).toBeVisible();
    const rows = preview.getByRole('table').locator('tbody tr');
    await expect(rows.nth(1).getByRole('cell')).toHaveText(['A-2', 'Globex', '950']);
    await expect(rows.nth(2).getByRole('cell')).toHaveText(['A-3', 'null', '300']);
  });
});
