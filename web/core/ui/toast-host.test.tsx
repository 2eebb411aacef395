import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it } from 'vitest';

import { ToastHost } from './toast-host';
import { toast, useUiStore } from './ui-store';

beforeEach(() => {
  useUiStore.setState({ toasts: [] });
});

describe('ToastHost', () => {
  it('announces toasts politely and dismisses the one asked for', async () => {
    const user = userEvent.setup();
    render(<ToastHost />);
    const host = screen.getByRole('region', { name: 'Notifications' });
    expect(host).toHaveAttribute('aria-live', 'polite');

    act(() => {
      toast.success('Profile updated');
      toast.error('Could not save', 'Name is required');
    });
    expect(host).toHaveTextContent('Profile updated');
    expect(host).toHaveTextContent('Could not saveName is required');

    const [first, second] = within(host).getAllByRole('button', { name: 'Dismiss' });
    if (first === undefined || second === undefined) throw new Error('one "Dismiss" per toast');
    await user.click(first);
    expect(host).not.toHaveTextContent('Profile updated');
    expect(host).toHaveTextContent('Could not save');
  });
});
