// The signed-in state as a user meets it, read from the page: the address, the sign-in form, and the
// session the page keeps in its storage.
import { expect, type Page } from '@playwright/test';

import type { Account, Workspace } from './server-api';

export interface StoredSession {
  workspace: string | null;
  access: string | null;
  refresh: string | null;
  user: { id: number; email: string; fullName: string; mustChangePassword: boolean } | null;
  lastWorkspace: string | null;
  lastEmail: string | null;
  logoutMessage: string | null;
}

export const WORKSPACE_MISSING =
  'This workspace does not exist on this machine. Sign in to another workspace or create one.';
export const workspaceUnavailable = (workspace: string) =>
  `Workspace "${workspace}" is not available on this machine. Sign in to another workspace or create one.`;

export async function storedSession(page: Page): Promise<StoredSession | null> {
  const text = await page.evaluate(() => localStorage.getItem('vantlock.auth'));
  return text === null ? null : (JSON.parse(text) as StoredSession);
}

/** `text` as a regular expression that matches exactly it. */
export function escaped(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/** The page shows `route` (path and query, after "#"). */
export async function expectRoute(page: Page, route: string, timeout = 15_000): Promise<void> {
  await expect(page).toHaveURL(new RegExp(`#${escaped(route)}$`), { timeout });
}

export function signInForm(page: Page) {
  return page.getByRole('form', { name: 'Sign in' });
}

/** Signed in, on `route`, with a token in the stored session and no sign-in form in sight. */
export async function expectSignedInAt(page: Page, route: string, timeout?: number): Promise<void> {
  await expectRoute(page, route, timeout);
  await expect(signInForm(page)).toHaveCount(0);
  const session = await storedSession(page);
  expect(session?.access, 'the stored session holds an access token').toBeTruthy();
}

/** Fills the sign-in form as a user would, from the sign-in screen. */
export async function signInThroughForm(
  page: Page,
  workspace: Pick<Workspace, 'id' | 'company'>,
  account: Pick<Account, 'email' | 'password'>,
): Promise<void> {
  await page.goto('/#/login');
  const form = signInForm(page);
  await form
    .getByLabel('Workspace')
    .selectOption({ label: `${workspace.company} (${workspace.id})` });
  await form.getByLabel('Email').fill(account.email);
  await form.getByLabel('Password', { exact: true }).fill(account.password);
  await form.getByRole('button', { name: 'Sign in' }).click();
}

/**
 * Signs out through the interface: from the user menu, which the avatar button named after the
 * user opens, or from a plain "Sign out" button where a screen offers one.
 */
export async function signOut(page: Page, fullName: string): Promise<void> {
  const menu = page.getByRole('button', { name: fullName, exact: true });
  const plain = page.getByRole('button', { name: 'Sign out', exact: true });
  await expect(menu.or(plain).first()).toBeVisible();
  if ((await menu.count()) > 0) {
    await menu.click();
    await page.getByRole('menuitem', { name: 'Sign out' }).click();
  } else {
    await plain.click();
  }
}
