import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { toast, UI_STORAGE_KEY, useUiStore, type ToastInput } from './ui-store';

function visible() {
  return useUiStore.getState().toasts.map(({ kind, title, message }) => ({ kind, title, message }));
}

beforeEach(() => {
  vi.useFakeTimers();
  useUiStore.setState({ toasts: [], theme: 'light', paletteOpen: false });
  // The reset above is written through to storage; each test starts from empty storage instead.
  localStorage.clear();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('toast de-duplication', () => {
  const save = (message?: string): ToastInput => ({
    kind: 'error',
    title: 'Could not save',
    message,
  });

  it.each<[string, ToastInput[], number]>([
    ['identical errors show once', [save('X'), save('X'), save('X')], 1],
    [
      'identical successes all show',
      [
        { kind: 'success', title: 'Saved' },
        { kind: 'success', title: 'Saved' },
        { kind: 'success', title: 'Saved' },
      ],
      3,
    ],
    ['same title, different messages', [save('X'), save('Y')], 2],
    ['without a message the title is the text', [save(), save()], 1],
    [
      'the message of one equals the title of another',
      [save('Timeout'), { kind: 'error', title: 'Timeout' }],
      1,
    ],
    [
      'a warning does not suppress an error with its text',
      [{ kind: 'warning', title: 'Could not save', message: 'X' }, save('X')],
      2,
    ],
  ])('%s', (_, inputs, shown) => {
    for (const input of inputs) useUiStore.getState().toast(input);
    expect(useUiStore.getState().toasts).toHaveLength(shown);
  });

  it('shows an error again once the first one is gone', () => {
    toast.error('Could not save', 'X');
    const [first] = useUiStore.getState().toasts;
    useUiStore.getState().dismissToast(first?.id ?? -1);
    toast.error('Could not save', 'X');
    expect(visible()).toEqual([{ kind: 'error', title: 'Could not save', message: 'X' }]);
  });

  it('gives each toast the next id and keeps them oldest first', () => {
    toast.info('One');
    toast.warning('Two', 'detail');
    toast.success('Three');
    const [a, b, c] = useUiStore.getState().toasts;
    expect(visible().map((t) => t.title)).toEqual(['One', 'Two', 'Three']);
    expect(b?.id).toBe((a?.id ?? 0) + 1);
    expect(c?.id).toBe((a?.id ?? 0) + 2);
    expect(visible()[1]).toEqual({ kind: 'warning', title: 'Two', message: 'detail' });
  });
});

describe('toast lifetimes', () => {
  it.each<[ToastInput, number]>([
    [{ kind: 'error', title: 'Could not load' }, 7000],
    [{ kind: 'success', title: 'Saved' }, 4000],
    [{ kind: 'info', title: 'Heads up' }, 4000],
    [{ kind: 'warning', title: 'Careful' }, 4000],
    [{ kind: 'error', title: 'Could not load', timeout: 1500 }, 1500],
    [{ kind: 'success', title: 'Saved', timeout: 10000 }, 10000],
  ])('%j stays %i ms', (input, lifetime) => {
    useUiStore.getState().toast(input);
    vi.advanceTimersByTime(lifetime - 1);
    expect(useUiStore.getState().toasts).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(useUiStore.getState().toasts).toHaveLength(0);
  });

  it('removes each toast on its own clock', () => {
    toast.error('Could not load');
    vi.advanceTimersByTime(3000);
    toast.success('Saved');
    vi.advanceTimersByTime(4000);
    expect(visible().map((t) => t.title)).toEqual([]);
    toast.success('Again');
    toast.error('Could not load');
    vi.advanceTimersByTime(4000);
    expect(visible().map((t) => t.title)).toEqual(['Could not load']);
  });

  it('dismisses at once, and the old timer leaves a newer toast alone', () => {
    toast.success('First');
    const id = useUiStore.getState().toasts[0]?.id ?? -1;
    useUiStore.getState().dismissToast(id);
    expect(useUiStore.getState().toasts).toHaveLength(0);
    vi.advanceTimersByTime(1000);
    toast.success('Second');
    vi.advanceTimersByTime(3000);
    expect(visible().map((t) => t.title)).toEqual(['Second']);
  });
});

describe('theme', () => {
  it('sets data-theme on the root and stores only the theme', () => {
    useUiStore.getState().setTheme('dark');
    expect(document.documentElement).toHaveAttribute('data-theme', 'dark');
    useUiStore.getState().toggleTheme();
    expect(useUiStore.getState().theme).toBe('light');
    expect(document.documentElement).toHaveAttribute('data-theme', 'light');

    toast.info('Not stored');
    useUiStore.getState().setPaletteOpen(true);
    useUiStore.getState().toggleTheme();
    const stored = JSON.parse(localStorage.getItem(UI_STORAGE_KEY) ?? 'null') as {
      state: Record<string, unknown>;
    };
    expect(stored.state).toEqual({ theme: 'dark' });
  });

  it.each([
    ['a stored dark theme', 'dark', JSON.stringify({ state: { theme: 'dark' }, version: 0 })],
    ['nothing stored', 'light', null],
    ['an unknown theme', 'light', JSON.stringify({ state: { theme: 'purple' }, version: 0 })],
    ['unreadable storage', 'light', '{not json'],
  ])('on load with %s the root gets %s', async (_, expected, stored) => {
    vi.useRealTimers();
    vi.resetModules();
    document.documentElement.removeAttribute('data-theme');
    if (stored !== null) localStorage.setItem(UI_STORAGE_KEY, stored);
    const fresh = await import('./ui-store');
    expect(document.documentElement).toHaveAttribute('data-theme', expected);
    expect(fresh.useUiStore.getState().theme).toBe(expected);
  });
});
