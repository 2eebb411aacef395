import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';

import { Button } from './button';
import { EmptyState, ErrorBox, LoadingBox, Skeleton } from './boxes';

describe('boxes', () => {
  it('shows the default texts', () => {
    render(
      <>
        <EmptyState />
        <ErrorBox />
        <LoadingBox />
      </>,
    );
    expect(screen.getByText('No data found')).toBeInTheDocument();
    expect(
      screen.getByText('Try adjusting your filters or create something new.'),
    ).toBeInTheDocument();
    expect(screen.getByRole('alert')).toHaveTextContent('Something went wrongUnknown error');
    expect(screen.getByRole('status')).toHaveTextContent('Loading…');
    expect(screen.queryByRole('button', { name: 'Try again' })).not.toBeInTheDocument();
  });

  it('shows given texts and the empty state action', () => {
    render(
      <>
        <EmptyState
          title="No boards yet"
          message="Create one."
          action={<Button>New board</Button>}
        />
        <LoadingBox label="Loading boards…" />
      </>,
    );
    expect(screen.getByText('No boards yet')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'New board' })).toBeInTheDocument();
    expect(screen.getByRole('status')).toHaveTextContent('Loading boards…');
  });

  it.each([
    [new Error('Network down'), 'Network down'],
    [{ status: 500, message: 'Server exploded' }, 'Server exploded'],
    ['Plain text failure', 'Plain text failure'],
    [new Error(''), 'Unknown error'],
    [{ status: 500 }, 'Unknown error'],
    [42, 'Unknown error'],
    [null, 'Unknown error'],
  ])('error box for %j says %s', (error, text) => {
    render(<ErrorBox error={error} />);
    expect(screen.getByRole('alert')).toHaveTextContent(`Something went wrong${text}`);
  });

  it('offers "Try again" when it can retry', async () => {
    const user = userEvent.setup();
    const onRetry = vi.fn();
    render(<ErrorBox error={new Error('x')} title="Could not load boards" onRetry={onRetry} />);
    expect(screen.getByRole('alert')).toHaveTextContent('Could not load boards');
    await user.click(screen.getByRole('button', { name: 'Try again' }));
    expect(onRetry).toHaveBeenCalledTimes(1);
  });

  it('draws a skeleton 16 high and full width unless told', () => {
    const { container } = render(
      <>
        <Skeleton />
        <Skeleton height={40} width={120} />
      </>,
    );
    const [plain, sized] = Array.from(container.children);
    expect(plain).toHaveStyle({ height: '16px', width: '100%' });
    expect(sized).toHaveStyle({ height: '40px', width: '120px' });
  });
});
