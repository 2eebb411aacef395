import { act, render, renderHook, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';

import { OffsetPaginationBar } from './offset-pagination-bar';
import { PagePager } from './page-pager';
import { useLocalPaging } from './use-local-paging';

/** What the pager shows between its step buttons, in order. */
function pagerItems(): string[] {
  const nav = screen.getByRole('navigation', { name: 'Pagination' });
  return Array.from(nav.querySelectorAll('.vl-pager__page, .vl-pager__gap')).map(
    (el) => el.textContent,
  );
}

describe('PagePager', () => {
  it.each([
    [5, 10, ['1', '…', '4', '5', '6', '…', '10'], false, false],
    [2, 3, ['1', '2', '3'], false, false],
    [1, 1, ['1'], true, true],
    [1, 10, ['1', '2', '…', '10'], true, false],
    [10, 10, ['1', '…', '9', '10'], false, true],
    [3, 10, ['1', '2', '3', '4', '…', '10'], false, false],
    [1, 0, ['1'], true, true],
    [1, -4, ['1'], true, true],
  ])('page %i of %i shows %j', (page, pageCount, items, previousDisabled, nextDisabled) => {
    render(<PagePager page={page} pageCount={pageCount} onChange={vi.fn()} />);
    expect(pagerItems()).toEqual(items);
    expect(screen.getByRole('button', { name: 'Previous' }).hasAttribute('disabled')).toBe(
      previousDisabled,
    );
    expect(screen.getByRole('button', { name: 'Next' }).hasAttribute('disabled')).toBe(
      nextDisabled,
    );
    expect(screen.getByRole('button', { current: 'page' })).toHaveTextContent(String(page));
  });

  it('asks for the page chosen, the one before and the one after', async () => {
    const user = userEvent.setup();
    const onChange = vi.fn();
    render(<PagePager page={5} pageCount={10} onChange={onChange} />);
    await user.click(screen.getByRole('button', { name: '10' }));
    await user.click(screen.getByRole('button', { name: 'Previous' }));
    await user.click(screen.getByRole('button', { name: 'Next' }));
    await user.click(screen.getByRole('button', { name: '5' }));
    expect(onChange.mock.calls).toEqual([[10], [4], [6]]);
  });
});

describe('OffsetPaginationBar', () => {
  it.each([
    [20, 10, 25, '21–25 of 25', 'Page 3 / 3', false, true],
    [0, 10, 25, '1–10 of 25', 'Page 1 / 3', true, false],
    [10, 10, 25, '11–20 of 25', 'Page 2 / 3', false, false],
    [0, 10, 0, '0 results', 'Page 1 / 1', true, true],
    [0, 25, 25, '1–25 of 25', 'Page 1 / 1', true, true],
    [0, 50, 7, '1–7 of 7', 'Page 1 / 1', true, true],
  ])(
    'offset %i, limit %i, total %i: %s, %s',
    (offset, limit, total, range, pageText, previousDisabled, nextDisabled) => {
      render(
        <OffsetPaginationBar offset={offset} limit={limit} total={total} onChange={vi.fn()} />,
      );
      const bar = screen.getByRole('navigation', { name: 'Pagination' });
      expect(within(bar).getByText(range)).toBeInTheDocument();
      expect(within(bar).getByText(pageText)).toBeInTheDocument();
      expect(screen.getByRole('button', { name: 'Previous' }).hasAttribute('disabled')).toBe(
        previousDisabled,
      );
      expect(screen.getByRole('button', { name: 'Next' }).hasAttribute('disabled')).toBe(
        nextDisabled,
      );
    },
  );

  it('steps the offset by the limit', async () => {
    const user = userEvent.setup();
    const onChange = vi.fn();
    // An offset off the page grid, as a caller may pass after a limit change.
    render(<OffsetPaginationBar offset={15} limit={10} total={100} onChange={onChange} />);
    expect(screen.getByText('Page 2 / 10')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Previous' }));
    await user.click(screen.getByRole('button', { name: 'Next' }));
    expect(onChange.mock.calls).toEqual([[5], [25]]);
  });
});

describe('useLocalPaging', () => {
  const numbers = (n: number) => Array.from({ length: n }, (_, i) => i + 1);

  it.each([
    [0, 10, 1],
    [10, 10, 1],
    [11, 10, 2],
    [25, 10, 3],
    [25, 5, 5],
  ])('%i items in pages of %i make %i page(s)', (count, size, pages) => {
    const { result } = renderHook(() => useLocalPaging(numbers(count), size));
    expect(result.current.pageCount).toBe(pages);
  });

  it('pages by 10 unless told and returns to page 1 when the list shrinks under it', () => {
    const { result, rerender } = renderHook(({ items }) => useLocalPaging(items), {
      initialProps: { items: numbers(35) },
    });
    expect(result.current.pageItems).toEqual(numbers(10));
    act(() => {
      result.current.setPage(4);
    });
    expect(result.current.pageItems).toEqual([31, 32, 33, 34, 35]);

    // Still 4 pages: the page stays.
    rerender({ items: numbers(32) });
    expect(result.current.page).toBe(4);

    rerender({ items: numbers(12) });
    expect(result.current.page).toBe(1);
    expect(result.current.pageItems).toEqual(numbers(10));

    // Growing again does not bring the old page back.
    rerender({ items: numbers(35) });
    expect(result.current.page).toBe(1);
  });
});
