import { expect, test } from './support/fixtures';

// The gate re-probes every 4 s; a closed or reopened gate must show within one period plus the time
// the page needs to draw.
const ONE_PROBE_PERIOD = { timeout: 6_000 };

test.describe('start-up gate in a browser', () => {
  test('opens onto the routed application once the server answers its health probe', async ({
    page,
  }) => {
    await page.goto('/#/home/focus');
    await expect(page.getByText('Route: /home/focus')).toBeVisible();
    await expect(page.getByRole('list', { name: 'Start-up steps' })).toHaveCount(0);
    await expect(page.getByRole('region', { name: 'Notifications' })).toBeAttached();
  });

  test('closes while the server is down and comes back on the same route', async ({
    page,
    apiServer,
  }) => {
    await page.goto('/#/insights/boards?tab=all');
    await expect(page.getByText('Route: /insights/boards?tab=all')).toBeVisible();

    await apiServer.stop();
    const steps = page.getByRole('list', { name: 'Start-up steps' });
    await expect(steps).toBeVisible(ONE_PROBE_PERIOD);
    await expect(page.getByText('Route:')).toHaveCount(0);
    await expect(steps.getByRole('listitem').filter({ hasText: 'Connecting' })).toContainText(
      'Connecting',
    );
    await expect(page.getByRole('note')).toContainText(
      `Running in a browser: waiting for the backend at ${new URL(page.url()).origin}`,
    );
    await expect(page.getByRole('region', { name: 'Notifications' })).toBeAttached();

    await apiServer.start();
    await expect(page.getByText('Route: /insights/boards?tab=all')).toBeVisible(ONE_PROBE_PERIOD);
    await expect(steps).toHaveCount(0);
    expect(new URL(page.url()).hash).toBe('#/insights/boards?tab=all');
  });
});
