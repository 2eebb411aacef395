import { render, screen, within } from '@testing-library/react';
import { userEvent } from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';

import { PreviewDialog } from './preview-dialog';

const HEADERS = ['name', 'arr'];
// Twelve rows: two pages, with an empty value to sort around.
const ROWS = [
  ['Acme', 1200],
  ['Globex', null],
  ...Array.from({ length: 10 }, (_, index) => [`Co ${index}`, index * 10]),
];

function shownColumn(dialog: HTMLElement, column: number): string[] {
  return within(dialog)
    .getAllByRole('row')
    .slice(1)
    .map((row) => within(row).getAllByRole('cell')[column]?.textContent ?? '');
}

describe('the preview dialog', () => {
  it('pages ten rows at a time and sorts by a header: ascending, descending, then as loaded', async () => {
    const user = userEvent.setup();
    render(<PreviewDialog headers={HEADERS} rows={ROWS} onClose={() => undefined} />);
    const dialog = screen.getByRole('dialog', { name: 'Preview' });
    expect(within(dialog).getByText('12 rows · 2 columns')).toBeInTheDocument();
    expect(shownColumn(dialog, 1).slice(0, 3)).toEqual(['1200', 'null', '0']);
    expect(within(dialog).getAllByRole('row')).toHaveLength(11);

    const header = within(dialog).getByRole('columnheader', { name: 'arr' });
    await user.click(within(header).getByRole('button'));
    expect(header).toHaveAttribute('aria-sort', 'ascending');
    expect(shownColumn(dialog, 1).slice(0, 3)).toEqual(['0', '10', '20']);
    await user.click(within(dialog).getByRole('button', { name: '2' }));
    expect(shownColumn(dialog, 1)).toEqual(['1200', 'null']);

    await user.click(within(header).getByRole('button'));
    expect(header).toHaveAttribute('aria-sort', 'descending');
    expect(shownColumn(dialog, 1).slice(0, 3)).toEqual(['null', '1200', '90']);

    await user.click(within(header).getByRole('button'));
    expect(header).not.toHaveAttribute('aria-sort');
    expect(shownColumn(dialog, 0).slice(0, 2)).toEqual(['Acme', 'Globex']);
  });

  it('says when there is nothing to show', () => {
    render(
      <PreviewDialog title="accounts.csv" headers={HEADERS} rows={[]} onClose={() => undefined} />,
    );
    const dialog = screen.getByRole('dialog', { name: 'accounts.csv' });
    expect(within(dialog).getByText('0 rows · 2 columns')).toBeInTheDocument();
    expect(within(dialog).getByText('No records.')).toBeInTheDocument();
  });
});
