import { render, screen, within } from '@testing-library/react';
import { userEvent } from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { sentJson } from '../../../core/workspaces/test-kit';
import { jsonResponse, resetClientState, signIn } from '../../../test/fake-api';
import type { FilteredRows, RowFilterRequest } from '../api/row-filter';
import { installFoundryServer, storedFile, withProviders, type Answer } from '../test-kit';
import { RowFilterDialog } from './row-filter-dialog';

const FILE = storedFile({ id: 'file-3', headers: ['country', 'arr', 'owner'], columns: {} });

function renderFilter(answer?: Answer) {
  const server = installFoundryServer(
    answer === undefined ? {} : { 'POST foundry/import/filter': answer },
  );
  const onFiltered = vi.fn<(result: FilteredRows, request: RowFilterRequest) => void>();
  const onClose = vi.fn();
  render(withProviders(<RowFilterDialog file={FILE} onClose={onClose} onFiltered={onFiltered} />));
  const dialog = screen.getByRole('dialog', { name: 'Filter rows before loading' });
  const condition = (number: number) =>
    within(dialog).getByRole('listitem', { name: `Condition ${number}` });
  return {
    user: userEvent.setup(),
    server,
    dialog,
    condition,
    onFiltered,
    onClose,
    apply: within(dialog).getByRole('button', { name: 'Apply filter' }),
  };
}

beforeEach(() => {
  resetClientState();
  signIn();
});

describe('the row filter', () => {
  it('offers the file columns and the eleven operators, the value only where one is needed', async () => {
    const { user, condition } = renderFilter();
    const first = condition(1);
    const column = within(first).getByRole('combobox', { name: 'Column' });
    expect(column).toHaveValue('country');
    expect(
      within(column)
        .getAllByRole('option')
        .map((option) => option.textContent),
    ).toEqual(['country', 'arr', 'owner']);
    const operator = within(first).getByRole('combobox', { name: 'Operator' });
    expect(operator).toHaveValue('equals');
    expect(
      within(operator)
        .getAllByRole('option')
        .map((option) => [option.getAttribute('value'), option.textContent]),
    ).toEqual([
      ['equals', 'equals'],
      ['not_equals', 'does not equal'],
      ['contains', 'contains'],
      ['not_contains', 'does not contain'],
      ['gt', '>'],
      ['gte', '≥'],
      ['lt', '<'],
      ['lte', '≤'],
      ['in', 'is one of (comma list)'],
      ['is_empty', 'is empty'],
      ['is_not_empty', 'is not empty'],
    ]);

    for (const [label, hasValue] of [
      ['is empty', false],
      ['is not empty', false],
      ['is one of (comma list)', true],
      ['≤', true],
    ] as const) {
      await user.selectOptions(operator, label);
      expect(within(first).queryByRole('textbox', { name: 'Value' }) !== null).toBe(hasValue);
    }
  });

  it('applies only when every condition has a column and, where needed, a value', async () => {
    const { user, condition, apply, dialog } = renderFilter();
    expect(apply).toBeDisabled();
    await user.type(within(condition(1)).getByRole('textbox', { name: 'Value' }), '   ');
    expect(apply).toBeDisabled();
    await user.type(within(condition(1)).getByRole('textbox', { name: 'Value' }), 'DE');
    expect(apply).toBeEnabled();

    await user.click(within(dialog).getByRole('button', { name: 'Add condition' }));
    expect(within(condition(2)).getByRole('combobox', { name: 'Column' })).toHaveValue('country');
    expect(within(condition(2)).getByRole('combobox', { name: 'Operator' })).toHaveValue('equals');
    expect(apply).toBeDisabled();
    await user.selectOptions(
      within(condition(2)).getByRole('combobox', { name: 'Operator' }),
      'is not empty',
    );
    expect(apply).toBeEnabled();
  });

  it('shows the match toggle and the remove buttons only with more than one condition', async () => {
    const { user, condition, dialog } = renderFilter();
    const toggle = () => within(dialog).queryByRole('radiogroup', { name: 'Conditions to match' });
    expect(toggle()).not.toBeInTheDocument();
    expect(within(condition(1)).getByRole('button', { name: 'Remove condition 1' })).toBeDisabled();

    await user.click(within(dialog).getByRole('button', { name: 'Add condition' }));
    await user.click(within(dialog).getByRole('button', { name: 'Add condition' }));
    expect(within(toggle() ?? dialog).getByRole('radio', { name: 'Match all' })).toBeChecked();
    expect(within(dialog).getAllByRole('listitem')).toHaveLength(3);

    // The first condition goes; the others move up with what they hold.
    await user.type(within(condition(2)).getByRole('textbox', { name: 'Value' }), 'Ana');
    await user.click(within(condition(1)).getByRole('button', { name: 'Remove condition 1' }));
    expect(within(condition(1)).getByRole('textbox', { name: 'Value' })).toHaveValue('Ana');
    await user.click(within(condition(2)).getByRole('button', { name: 'Remove condition 2' }));
    expect(within(dialog).getAllByRole('listitem')).toHaveLength(1);
    expect(toggle()).not.toBeInTheDocument();
    expect(within(condition(1)).getByRole('button', { name: 'Remove condition 1' })).toBeDisabled();
  });

  it('sends the conditions with the chosen match, and hands over the new file', async () => {
    const result = { file: storedFile({ id: 'file-4' }), rows: 2, total: 5 };
    const { user, server, condition, dialog, apply, onFiltered } = renderFilter(() =>
      jsonResponse(200, result),
    );
    await user.type(within(condition(1)).getByRole('textbox', { name: 'Value' }), 'DE, AT');
    await user.selectOptions(
      within(condition(1)).getByRole('combobox', { name: 'Operator' }),
      'is one of (comma list)',
    );
    await user.click(within(dialog).getByRole('button', { name: 'Add condition' }));
    await user.selectOptions(within(condition(2)).getByRole('combobox', { name: 'Column' }), 'arr');
    await user.type(within(condition(2)).getByRole('textbox', { name: 'Value' }), '100');
    // A value typed before the operator stops needing one is not sent.
    await user.selectOptions(
      within(condition(2)).getByRole('combobox', { name: 'Operator' }),
      'is empty',
    );
    await user.click(within(dialog).getByRole('radio', { name: 'Match any' }));
    await user.click(apply);

    const heading = await screen.findByText('Rows filtered', { selector: '.vl-toast__title' });
    expect(heading.closest('.vl-toast')).toHaveTextContent('Rows filtered2 of 5 rows kept.');
    const sent = {
      file_id: 'file-3',
      filters: [
        { column: 'country', operator: 'in', value: 'DE, AT' },
        { column: 'arr', operator: 'is_empty', value: '' },
      ],
      logic: 'OR',
    };
    expect(sentJson(server.calls('POST foundry/import/filter')[0])).toEqual(sent);
    // The conditions go along, so the screen can keep them for later loads.
    expect(onFiltered).toHaveBeenCalledWith(result, sent);
  });

  it('says why the filter failed and keeps the conditions', async () => {
    const { user, condition, apply, onFiltered } = renderFilter(() =>
      jsonResponse(400, { code: 'invalid', message: 'arr holds no numbers to compare.' }),
    );
    await user.selectOptions(within(condition(1)).getByRole('combobox', { name: 'Column' }), 'arr');
    await user.selectOptions(
      within(condition(1)).getByRole('combobox', { name: 'Operator' }),
      'gt',
    );
    await user.type(within(condition(1)).getByRole('textbox', { name: 'Value' }), '10');
    await user.click(apply);

    const heading = await screen.findByText("Couldn't filter the rows", {
      selector: '.vl-toast__title',
    });
    expect(heading.closest('.vl-toast')).toHaveTextContent('arr holds no numbers to compare.');
    expect(within(condition(1)).getByRole('textbox', { name: 'Value' })).toHaveValue('10');
    expect(apply).toBeEnabled();
    expect(onFiltered).not.toHaveBeenCalled();
  });
});
