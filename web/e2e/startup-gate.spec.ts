import { expect, test } from './support/fixtures';
import { createWorkspace } from './support/server-api';
import {
  expectRoute,
  expectSignedInAt,
  signInForm,
  signInThroughForm,
  storedSession,
} from './support/session';

// The gate re-probes every 4 s; a closed or reopened gate must show within one period plus the time
// the page needs to draw.
const ONE_PROBE_PERIOD = { timeout: 6_000 };

test.describe('start-up gate in a browser', () => {
  test('opens onto the routed application once the server answers its health probe', async ({
    page,
  }) => {
    await page.goto('/#/home/focus');
    // Nobody is signed in here, so the routed application shows its sign-in.
    await expectRoute(page, '/login');
    await expect(signInForm(page)).toBeVisible();
    await expect(page.getByRole('list', { name: 'Start-up steps' })).toHaveCount(0);
    await expect(page.getByRole('region', { name: 'Notifications' })).toBeAttached();
  });

  test('closes while the server is down and comes back signed in on the same route', async ({
    page,
    request,
    apiServer,
  }) => {
    const workspace = await createWorkspace(request, 'Gate');
    await signInThroughForm(page, workspace, workspace.admin);
    await expectSignedInAt(page, '/home/focus');
    await page.goto('/#/insights/boards?tab=all');
    await expectSignedInAt(page, '/insights/boards?tab=all');
    const session = await storedSession(page);

    await apiServer.stop();
    const steps = page.getByRole('list', { name: 'Start-up steps' });
    await expect(steps).toBeVisible(ONE_PROBE_PERIOD);
    await expect(steps.getByRole('listitem').filter({ hasText: 'Connecting' })).toContainText(
      'Connecting',
    );
    await expect(page.getByRole('note')).toContainText(
      `Running in a browser: waiting for the backend at ${new URL(page.url()).origin}`,
    );
    await expect(page.getByRole('region', { name: 'Notifications' })).toBeAttached();

    await apiServer.start();
    await expect(steps).toHaveCount(0, ONE_PROBE_PERIOD);
    await expectSignedInAt(page, '/insights/boards?tab=all');
    expect(new URL(page.url()).hash).toBe('#/insights/boards?tab=all');
    // The same session carried on: nobody was signed out while the server was away.
    expect((await storedSession(page))?.refresh).toBe(session?.refresh);
  });
});
