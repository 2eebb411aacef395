import type { Page } from '@playwright/test';

import { expect, test } from './support/fixtures';
import { userWithRoles } from './support/layout-users';
import { createWorkspace, type Account, type Workspace } from './support/server-api';
import { expectRoute, expectSignedInAt, signInThroughForm } from './support/session';

function rail(page: Page) {
  return page.getByRole('navigation', { name: 'Modules' });
}

async function railLabels(page: Page): Promise<string[]> {
  return rail(page).getByRole('listitem').allTextContents();
}

async function signIn(page: Page, workspace: Workspace, account: Account): Promise<void> {
  await signInThroughForm(page, workspace, account);
  await expectSignedInAt(page, '/home/focus', 30_000);
}

test.describe('signed-in layout', () => {
  let workspace: Workspace;

  test.beforeAll(async ({ playwright, baseURL }) => {
    const request = await playwright.request.newContext({ baseURL });
    workspace = await createWorkspace(request, 'Layout');
    await request.dispose();
  });

  test('moves between modules through the rail, with title, crumbs and footer', async ({
    page,
  }) => {
    await signIn(page, workspace, workspace.admin);
    await expect
      .poll(() => railLabels(page))
      .toEqual(['Home', 'Campaigns', 'Insights', '360 View', 'Modeller', 'Foundry', 'MANAGE']);

    await rail(page).getByRole('link', { name: 'Foundry' }).click();
    await expectRoute(page, '/foundry/entities');
    await expect(page.getByRole('heading', { level: 1 })).toHaveText('Entity');
    await expect(page.getByText('Foundry / Entity / List')).toBeVisible();
    await expect(page).toHaveTitle('Entity · Vantlock');
    await expect(page.getByRole('searchbox', { name: 'Search entities' })).toBeVisible();

    await page
      .getByRole('navigation', { name: 'Foundry sections' })
      .getByRole('link', { name: 'Maturity' })
      .click();
    await expectRoute(page, '/foundry/maturity');
    await expect(page).toHaveTitle('Maturity · Vantlock');

    await rail(page).getByRole('link', { name: 'MANAGE' }).click();
    await expectRoute(page, '/manage/users');
    await expect(page.getByText('Settings / Users / List')).toBeVisible();

    const footer = page.getByRole('contentinfo');
    await expect(footer).toContainText('Connected to local backend');
    await expect(footer).toContainText(`Workspace: ${workspace.id}`);
    await expect(footer).toContainText('Ctrl K for commands · / to search');
    await expect(footer).toContainText('Vantlock Desktop web-dev');

    await page.getByRole('button', { name: 'Ada Admin', exact: true }).click();
    await page.getByRole('menuitem', { name: 'System & diagnostics' }).click();
    await expectRoute(page, '/system');
  });

  test('a user whose roles open only Insights sees only Insights, and is refused Foundry', async ({
    page,
    request,
  }) => {
    const analyst = await userWithRoles(request, workspace, ['INSIGHTS']);
    await signIn(page, workspace, analyst);
    await expect.poll(() => railLabels(page)).toEqual(['Insights']);

    await page.goto('/#/foundry/entities');
    await expect(
      page.getByRole('heading', { name: "You don't have access to Foundry · entities" }),
    ).toBeVisible();
    await expectRoute(page, '/foundry/entities');
    expect(await railLabels(page)).toEqual(['Insights']);

    await rail(page).getByRole('link', { name: 'Insights' }).click();
    await expect(page.getByText('All Cards is not available yet in this build.')).toBeVisible();
  });

  test('the dark theme is on the page before the first screen is drawn after a reload', async ({
    page,
  }) => {
    await signIn(page, workspace, workspace.admin);
    await page.getByRole('button', { name: 'Dark theme' }).click();
    await expect(page.locator('html')).toHaveAttribute('data-theme', 'dark');

    // Notes the theme at the moment anything first appears in the application root, which is
    // before the browser can paint it.
    await page.addInitScript(() => {
      const record = window as unknown as { themeAtFirstDraw?: string | null };
      new MutationObserver((_, observer) => {
        const root = document.getElementById('root');
        if (root === null || root.childElementCount === 0) return;
        record.themeAtFirstDraw = document.documentElement.getAttribute('data-theme');
        observer.disconnect();
      }).observe(document, { childList: true, subtree: true });
    });
    await page.reload();
    await expect(page.getByRole('button', { name: 'Light theme' })).toBeVisible();
    const atFirstDraw = await page.evaluate(
      () => (window as unknown as { themeAtFirstDraw?: string | null }).themeAtFirstDraw,
    );
    expect(atFirstDraw).toBe('dark');
  });

  test('a screen that fails shows the problem box, and moving to another module clears it', async ({
    page,
  }) => {
    await signIn(page, workspace, workspace.admin);
    await expect(page.getByText('Focus is not available yet in this build.')).toBeVisible();

    // The Foundry module's code cannot be fetched: the way a module fails on a real machine.
    await page.route('**/assets/foundry-*.js', (route) => route.abort('failed'));
    await rail(page).getByRole('link', { name: 'Foundry' }).click();
    const problem = page.getByRole('alert').filter({ hasText: 'This page ran into a problem' });
    await expect(problem).toBeVisible();
    await expect(problem).toContainText(
      'Something went wrong while showing this screen. The rest of Vantlock still works.',
    );
    await expect(problem).toContainText('Failed to fetch dynamically imported module');

    await rail(page).getByRole('link', { name: 'Insights' }).click();
    await expect(page.getByText('All Cards is not available yet in this build.')).toBeVisible();
    await expect(problem).toHaveCount(0);

    // Once the code can be fetched again, the module opens without a reload.
    await page.unroute('**/assets/foundry-*.js');
    await rail(page).getByRole('link', { name: 'Foundry' }).click();
    await expect(page.getByRole('searchbox', { name: 'Search entities' })).toBeVisible();
  });
});
