import type { Page } from '@playwright/test';

import { formatCompact } from '../core/format/number';
import { expect, test } from './support/fixtures';
import { createWorkspace, readAsAdmin, type Workspace } from './support/server-api';
import { escaped, expectSignedInAt, signInThroughForm } from './support/session';

interface Made {
  display_name: string;
  row_count: number;
}

interface SampleData {
  state: string;
  created: { entities: Made[]; series: Made[] };
}

const ENTITIES = ['Accounts', 'Contacts', 'Product Users'];
const SERIES = ['Daily Usage', 'Support Tickets', 'NPS Responses', 'Renewals', 'Activities'];
const ACCOUNTS = 200;
// The load writes a year of history.
const DAYS = 365;

/** The Foundry's tab `name`. */
function section(page: Page, name: string) {
  return page
    .getByRole('navigation', { name: 'Foundry sections' })
    .getByRole('link', { name, exact: true });
}

/** The row of `name` in the entity list. */
function entityRow(page: Page, name: string) {
  return page
    .getByRole('list', { name: 'Entities' })
    .getByRole('listitem')
    .filter({ has: page.getByRole('button', { name, exact: true }) });
}

function rowCount(made: Made[], name: string): number {
  const found = made.find((one) => one.display_name === name);
  expect(found, `the load made ${name}`).toBeDefined();
  return found?.row_count ?? 0;
}

test.describe('the sample data of a fresh workspace', () => {
  let workspace: Workspace;

  test.beforeAll(async ({ playwright, baseURL }) => {
    const request = await playwright.request.newContext({ baseURL });
    workspace = await createWorkspace(request, 'Foundry Sample Data');
    await request.dispose();
  });

  test('is loaded from the empty entity list, listed with its row counts and removed again', async ({
    page,
    request,
  }) => {
    // Generating, storing and loading a year of history for 200 accounts takes a while.
    test.setTimeout(6 * 60_000);
    await signInThroughForm(page, workspace, workspace.admin);
    await expectSignedInAt(page, '/home/focus', 30_000);
    await page.goto('/#/foundry/entities');
    await expect(page.getByText('No entities yet')).toBeVisible();

    const panel = page.getByRole('region', { name: 'Sample data' });
    await panel.getByRole('button', { name: 'Load sample data' }).click();
    await expect(panel.getByText('This workspace holds sample data.')).toBeVisible({
      timeout: 5 * 60_000,
    });

    const sample = await readAsAdmin<SampleData>(request, workspace, 'foundry/sample-data');
    expect(sample.state).toBe('loaded');
    expect(sample.created.entities.map((one) => one.display_name).sort()).toEqual(
      [...ENTITIES].sort(),
    );
    expect(sample.created.series.map((one) => one.display_name).sort()).toEqual([...SERIES].sort());
    const { entities, series } = sample.created;
    expect(rowCount(entities, 'Accounts')).toBe(ACCOUNTS);
    const contacts = rowCount(entities, 'Contacts');
    expect(contacts).toBeGreaterThanOrEqual(2 * ACCOUNTS);
    expect(contacts).toBeLessThanOrEqual(6 * ACCOUNTS);
    const usage = rowCount(series, 'Daily Usage');
    expect(usage).toBeGreaterThan(0);
    expect(usage).toBeLessThanOrEqual(ACCOUNTS * DAYS);
    for (const name of ENTITIES) {
      await expect(entityRow(page, name)).toContainText(
        `Records: ${formatCompact(rowCount(entities, name))}`,
      );
    }

    await section(page, 'Time Series').click();
    await expect(page).toHaveURL(/#\/foundry\/timeseries$/);
    for (const name of SERIES) {
      const count = rowCount(series, name);
      expect(count, `${name} holds rows`).toBeGreaterThan(0);
      await expect(page.getByRole('button', { name, exact: true })).toHaveAttribute(
        'title',
        new RegExp(` · ${escaped(formatCompact(count))} records$`),
      );
    }

    await section(page, 'Entity').click();
    await panel.getByRole('button', { name: 'Remove sample data' }).click();
    const confirm = page.getByRole('dialog', { name: 'Remove sample data' });
    await confirm.getByRole('button', { name: 'Remove' }).click();
    await expect(page.getByText('No entities yet')).toBeVisible({ timeout: 2 * 60_000 });
    await expect(panel.getByRole('button', { name: 'Load sample data' })).toBeEnabled();

    await section(page, 'Time Series').click();
    await expect(page.getByText('No time series yet')).toBeVisible();
  });
});
