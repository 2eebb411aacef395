import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { fireEvent, render, screen, within } from '@testing-library/react';
import { userEvent, type UserEvent } from '@testing-library/user-event';
import { beforeEach, describe, expect, it } from 'vitest';

import { sentJson } from '../../../core/workspaces/test-kit';
import { jsonResponse, resetClientState, signIn } from '../../../test/fake-api';
import type { Entity, EntityColumn } from '../../api/entities';
import type { Answer } from '../../import/test-kit';
import { column as storedColumn, entity } from '../test-kit';
import { AdvancedOptionsDialog } from './advanced-options-dialog';
import { clickButton, columnRow, installEntityServer, renderWizard } from './test-kit';
import { columnsFromEntity } from './working-column';

const TIER = { name: 'tier', data_type: 'STRING', display_name: 'Tier' };
const ARR = { name: 'arr', data_type: 'NUMBER', display_name: 'ARR' };

const ACCOUNTS: Entity = entity({
  id: 'ent-1',
  display_name: 'Accounts',
  object_name: 'accounts',
  columns: [
    storedColumn({
      column_id: 'c-id',
      name: 'account_id',
      tags: ['primary_key'],
      is_primary_key: true,
    }),
    storedColumn({
      column_id: 'c-name',
      name: 'name',
      display_name: 'Name',
      tags: ['primary_name'],
    }),
    storedColumn({ column_id: 'c-tier', ...TIER, data_type: 'STRING' }),
    storedColumn({ column_id: 'c-arr', ...ARR, data_type: 'NUMBER' }),
    storedColumn({
      column_id: 'c-double',
      name: 'Double ARR',
      display_name: 'Double ARR',
      data_type: 'NUMBER',
      is_calculated_field: true,
      expression_blocks: [
        { type: 'COLUMN_ITEM', value: ARR },
        { type: 'OPERATOR', value: '*' },
        { type: 'INPUT', value: 2 },
      ],
    }),
  ],
});

const REGIONS: Entity = entity({
  id: 'ent-2',
  display_name: 'Regions',
  object_name: 'regions',
  columns: [
    storedColumn({ column_id: 'r-code', name: 'code', display_name: 'Code', is_primary_key: true }),
    storedColumn({
      column_id: 'r-pop',
      name: 'population',
      display_name: 'Population',
      data_type: 'NUMBER',
    }),
  ],
});

function fieldConfig(fields: Record<string, unknown> = {}) {
  return {
    field_name: 'Double ARR',
    relevancy_score: null,
    order: 'NONE',
    direction_source: 'inferred',
    inferred_direction: 'HIGHER',
    importance_score: null,
    is_driver: false,
    ...fields,
  };
}

function serve(answers: Record<string, Answer> = {}) {
  signIn({ permissions: ['ENTITY_EDIT'] });
  return installEntityServer({
    'GET entity/ent-1/': () => jsonResponse(200, ACCOUNTS),
    'GET entity/ent-2/': () => jsonResponse(200, REGIONS),
    'GET entity/ent-1/lookup/': () =>
      jsonResponse(200, {
        mapToEntities: [],
        lookupData: [
          {
            id: 'lk-1',
            targetEntityId: 'ent-2',
            targetEntityDisplayName: 'Regions',
            sourceField: { displayName: 'Region', dataType: 'STRING' },
            targetField: { displayName: 'Code', dataType: 'STRING' },
            displayType: 'MANY_TO_MANY',
          },
        ],
        linkedEntities: [
          {
            entityId: 'ent-2',
            entityDisplayName: 'Regions',
            objectName: 'regions',
            lookupId: 'lk-1',
          },
        ],
      }),
    'GET relevancy/fields/c-double/config': () => jsonResponse(200, fieldConfig()),
    'PUT entity/ent-1/': () => jsonResponse(200, { id: 'ent-1', refresh_job: null }),
    ...answers,
  });
}

/** The dialog alone, on a column of the entity (by name) or on a new calculated column. */
function renderDialog(columnName: string | null = null) {
  const columns = columnsFromEntity(ACCOUNTS);
  const column = columns.find((entry) => entry.name === columnName) ?? null;
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <AdvancedOptionsDialog
        column={column}
        columns={columns}
        entityId="ent-1"
        onClose={() => undefined}
        onSave={() => undefined}
      />
    </QueryClientProvider>,
  );
  return userEvent.setup();
}

/** The edit wizard on its mapping step. */
async function openMapping() {
  const user = renderWizard('/foundry/entities/ent-1/edit');
  await screen.findByRole('heading', { name: 'Edit Display Name of your entity' });
  await clickButton(user, 'Next');
  return user;
}

function dialog() {
  return screen.getByRole('dialog', { name: 'Advanced options' });
}

function canvas() {
  return within(dialog()).getByRole('group', { name: 'Formula' });
}

/** The canvas as text: each chip, an input box as <value>, the selected chip in brackets. */
function chips(): string {
  return Array.from(canvas().children)
    .map((chip) => {
      const box = chip.querySelector('input');
      const text = box === null ? chip.textContent : `<${box.value}>`;
      return chip.classList.contains('is-selected') ? `[${text}]` : text;
    })
    .join(' ');
}

/** The chip at `index` on the canvas. */
function chip(index: number): Element {
  const found = canvas().children.item(index);
  if (found === null) throw new Error(`no chip ${index}`);
  return found;
}

function footerProblem(): string | null {
  return dialog().querySelector('.entity-wizard__problem')?.textContent ?? null;
}

async function pickColumn(user: UserEvent, type: 'String' | 'Number', name: string) {
  await user.click(within(dialog()).getByRole('radio', { name: type }));
  await user.click(
    within(within(dialog()).getByRole('list', { name: 'Columns' })).getByRole('button', { name }),
  );
}

async function pickFromMenu(user: UserEvent, menu: string, option: string) {
  await user.click(within(dialog()).getByRole('button', { name: menu }));
  await user.click(
    screen.getByRole('option', { name: new RegExp(`^${option.replace(/[*+?()]/g, '\\$&')}`) }),
  );
}

async function selectFirstSlot(user: UserEvent) {
  const [slot] = within(canvas()).getAllByRole('button', { name: '•••' });
  if (slot === undefined) throw new Error('no slot left');
  await user.click(slot);
}

function sentColumns(server: ReturnType<typeof serve>): EntityColumn[] {
  const body = sentJson(server.calls('PUT entity/ent-1/')[0]) as { columns: EntityColumn[] };
  return body.columns;
}

beforeEach(() => {
  resetClientState();
});

describe('a new calculated column', () => {
  it('shows the first reason it cannot be saved in its footer', async () => {
    serve();
    const user = renderDialog();
    expect(within(dialog()).queryByRole('switch', { name: 'Calculated Field' })).toBeNull();
    expect(within(dialog()).queryByText('Original Data Type')).toBeNull();
    expect(within(dialog()).getByRole('combobox', { name: 'Data Type' })).toHaveValue('number');
    expect(footerProblem()).toBe('Enter a column display name.');
    expect(within(dialog()).getByRole('button', { name: 'Submit' })).toBeDisabled();

    await user.type(within(dialog()).getByRole('textbox', { name: 'Column Display name' }), 'R');
    expect(footerProblem()).toBe('Build the formula (drag at least one column onto the canvas).');
    await pickColumn(user, 'Number', 'ARR');
    expect(footerProblem()).toBeNull();
    expect(within(dialog()).getByRole('button', { name: 'Submit' })).toBeEnabled();
  });

  it('is saved with the entity as a kpi number named after its display name', async () => {
    const server = serve();
    const user = await openMapping();
    await clickButton(user, 'Add Calculated Field');
    await user.type(
      within(dialog()).getByRole('textbox', { name: 'Column Display name' }),
      'Doubled',
    );
    await pickColumn(user, 'Number', 'ARR');
    await pickFromMenu(user, 'Operator', '*');
    await clickButton(user, 'Input');
    await user.keyboard('2');
    await user.click(within(dialog()).getByRole('button', { name: 'Submit' }));
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(columnRow('Doubled')).toBeInTheDocument();

    await clickButton(user, 'Next');
    await clickButton(user, 'Submit');
    await screen.findByText('Entity list');
    expect(sentColumns(server).at(-1)).toEqual({
      name: 'Doubled',
      display_name: 'Doubled',
      data_type: 'NUMBER',
      date_format: null,
      tags: ['kpi'],
      is_primary_key: false,
      expression_blocks: [
        { type: 'COLUMN_ITEM', value: ARR },
        { type: 'OPERATOR', value: '*' },
        { type: 'INPUT', value: 2 },
      ],
      is_calculated_field: true,
      is_business_relevant: false,
      hyper_link: '',
      order: 'NONE',
    });
  });

  it('fills the IF template slot by slot, with columns of this entity and linked ones', async () => {
    serve();
    const user = renderDialog();
    // The linked entity's columns come after this entity's own.
    expect(
      await within(dialog()).findByRole('list', { name: 'Linked: Regions' }),
    ).toHaveTextContent('Population');

    await clickButton(user, 'IF');
    expect(chips()).toBe('IF [•••] ••• ••• THEN ••• ELSE •••');
    await pickColumn(user, 'String', 'Tier');
    await selectFirstSlot(user);
    await pickFromMenu(user, 'Operator', '=');
    await selectFirstSlot(user);
    await clickButton(user, 'Input');
    await user.keyboard('Enterprise');
    await selectFirstSlot(user);
    await pickColumn(user, 'Number', 'ARR');
    await pickFromMenu(user, 'Operator', '*');
    await clickButton(user, 'Input');
    await user.keyboard('1.1');
    await selectFirstSlot(user);
    await pickColumn(user, 'Number', 'ARR');
    expect(chips()).toBe('IF Tier = <Enterprise> THEN ARR * <1.1> ELSE [ARR]');

    await clickButton(user, 'Edit as text');
    expect(within(dialog()).getByRole('textbox', { name: 'Formula' })).toHaveValue(
      "IF [tier] = 'Enterprise' THEN [arr] * 1.1 ELSE [arr]",
    );
  });

  it('is a date written as YYYY-MM-DD, without tags', async () => {
    const server = serve();
    const user = await openMapping();
    await clickButton(user, 'Add Calculated Field');
    await user.type(within(dialog()).getByRole('textbox', { name: 'Column Display name' }), 'Seen');
    await user.selectOptions(within(dialog()).getByRole('combobox', { name: 'Data Type' }), 'Date');
    await clickButton(user, 'SYSTEM DATE');
    await pickColumn(user, 'Number', 'ARR');
    await user.click(within(dialog()).getByRole('button', { name: 'Submit' }));
    await clickButton(user, 'Next');
    await clickButton(user, 'Submit');
    await screen.findByText('Entity list');
    expect(sentColumns(server).at(-1)).toMatchObject({
      name: 'Seen',
      data_type: 'DATE',
      date_format: 'YYYY-MM-DD',
      tags: [],
      expression_blocks: [
        { type: 'SYSTEM_DATE', value: 'SYSTEM_DATE' },
        { type: 'COLUMN_ITEM', value: ARR },
      ],
    });
  });
});

describe('the canvas', () => {
  it('deletes, moves and clears the selection from the keyboard, and takes dropped columns', async () => {
    serve();
    const user = renderDialog();
    await pickFromMenu(user, 'Function', 'ROUND');
    expect(chips()).toBe('ROUND ( [•••] , ••• )');

    // A column dropped on a slot takes its place; one dropped on a chip goes before it.
    const arr = JSON.stringify(ARR);
    const carrying = { types: ['application/x-fx-column'], getData: () => arr };
    fireEvent.dragOver(chip(4), { dataTransfer: carrying });
    fireEvent.drop(chip(4), { dataTransfer: carrying });
    expect(chips()).toBe('ROUND ( ••• , [ARR] )');
    fireEvent.drop(chip(0), { dataTransfer: carrying });
    expect(chips()).toBe('[ARR] ROUND ( ••• , ARR )');

    await user.click(chip(0));
    await user.keyboard('{ArrowRight}{ArrowRight}');
    expect(chips()).toBe('ARR ROUND [(] ••• , ARR )');
    await user.keyboard('{Delete}');
    expect(chips()).toBe('ARR [ROUND] ••• , ARR )');
    await user.keyboard('{Backspace}');
    expect(chips()).toBe('[ARR] ••• , ARR )');
    // The first Escape clears the selection; the dialog stays.
    await user.keyboard('{Escape}');
    expect(chips()).toBe('ARR ••• , ARR )');
    expect(dialog()).toBeInTheDocument();

    await user.click(chip(0));
    await user.click(canvas());
    expect(chips()).toBe('ARR ••• , ARR )');
    await clickButton(user, 'Clear');
    expect(chips()).toBe('');
  });
});

describe('a saved calculated column', () => {
  async function openDouble(user: UserEvent) {
    await user.click(
      within(columnRow('Double ARR')).getByRole('button', { name: 'Advanced options' }),
    );
    return dialog();
  }

  it('is edited as text and read back into chips', async () => {
    const server = serve();
    const user = await openMapping();
    const advanced = await openDouble(user);
    expect(advanced).toHaveTextContent('Original Data Type Number');
    expect(within(advanced).getByRole('switch', { name: 'Calculated Field' })).toBeChecked();
    expect(within(advanced).getByRole('combobox', { name: 'Data Type' })).toBeDisabled();
    expect(chips()).toBe('ARR * <2>');

    await clickButton(user, 'Edit as text');
    const text = within(advanced).getByRole('textbox', { name: 'Formula' });
    expect(text).toHaveValue('[arr] * 2');
    expect(text).toHaveAttribute(
      'placeholder',
      "IF [Tier] = 'Enterprise' THEN [ARR] * 1.1 ELSE [ARR]",
    );
    expect(text).toHaveAccessibleDescription(
      "Columns in [brackets], text in 'quotes'. Keywords: IF THEN ELSE AND OR, SYSTEM_DATE; functions LEFT RIGHT SUBSTR CONCAT SUM AVG COUNT; {{…}} is a rollup (add new ones in the visual builder).",
    );
    await user.clear(text);
    await user.click(text);
    await user.paste("if [Tier] == 'Enterprise' then [ARR] * 1.1 else [ARR]");
    await clickButton(user, 'Back to visual builder');
    expect(chips()).toBe('IF Tier = <Enterprise> THEN ARR * <1.1> ELSE ARR');

    await user.click(within(advanced).getByRole('button', { name: 'Submit' }));
    await clickButton(user, 'Next');
    await clickButton(user, 'Submit');
    await screen.findByText('Entity list');
    expect(sentColumns(server).find((column) => column.name === 'Double ARR')).toMatchObject({
      column_id: 'c-double',
      is_calculated_field: true,
      expression_blocks: expect.arrayContaining([{ type: 'INPUT', value: 1.1 }]) as unknown,
    });
  });

  it('says what Vantlock infers and saves driver and importance at once', async () => {
    const server = serve({
      'PATCH relevancy/fields/c-double/config': () =>
        jsonResponse(200, fieldConfig({ is_driver: true })),
    });
    const user = renderDialog('Double ARR');
    const advanced = dialog();
    expect(
      await within(advanced).findByText('Vantlock would infer: Higher is better.'),
    ).toBeVisible();
    await user.click(within(advanced).getByRole('radio', { name: 'Higher is Better' }));
    expect(
      within(advanced).getByText(
        'Inferred by Vantlock from the data. Pick a direction to set it yourself (user choices are never overwritten).',
      ),
    ).toBeInTheDocument();
    await user.click(within(advanced).getByRole('radio', { name: 'Lower is Better' }));
    expect(within(advanced).queryByText(/Inferred by Vantlock|would infer/)).toBeNull();

    // The embedded relevancy settings leave the direction to the form.
    expect(
      within(advanced).getByRole('combobox', { name: 'Importance (1-10)' }),
    ).toBeInTheDocument();
    expect(within(advanced).queryByRole('combobox', { name: 'Value direction' })).toBeNull();
    await user.click(within(advanced).getByRole('switch', { name: 'Not a driver' }));
    expect(await within(advanced).findByRole('switch', { name: 'Driver' })).toBeChecked();
    expect(sentJson(server.calls('PATCH relevancy/fields/c-double/config')[0])).toEqual({
      is_driver: true,
    });
  });

  it('turns back into a plain column without its formula', async () => {
    const server = serve();
    const user = await openMapping();
    const advanced = await openDouble(user);
    await user.click(within(advanced).getByRole('switch', { name: 'Calculated Field' }));
    expect(within(advanced).queryByRole('group', { name: 'Formula' })).toBeNull();
    await user.click(within(advanced).getByRole('button', { name: 'Submit' }));
    await clickButton(user, 'Next');
    await clickButton(user, 'Submit');
    await screen.findByText('Entity list');
    expect(sentColumns(server).find((column) => column.name === 'Double ARR')).toMatchObject({
      is_calculated_field: false,
      expression_blocks: [],
    });
  });
});

describe('the rollup picker', () => {
  const SOURCES = {
    aggregations: ['SUM', 'AVG', 'COUNT', 'MIN', 'MAX', 'LATEST'],
    sources: [
      {
        label: 'Deals',
        path: ['lk-9'],
        object: { kind: 'entity' },
        columns: [
          { name: 'stage', label: 'Stage', data_type: 'STRING' },
          { name: 'amount', label: 'Amount', data_type: 'NUMBER' },
        ],
        date_column: null,
      },
      {
        label: 'Usage',
        path: ['lk-9', 'ts-3'],
        object: { kind: 'foundry' },
        columns: [{ name: 'logins', label: 'Logins', data_type: 'INTEGER' }],
        date_column: 'day',
      },
    ],
  };

  function options(name: string): string[] {
    const picker = screen.getByRole('dialog', { name: 'Add a rollup' });
    return within(within(picker).getByRole('combobox', { name }))
      .getAllByRole('option')
      .map((option) => option.textContent);
  }

  it('offers what each column can be aggregated by, previews it and inserts it', async () => {
    const server = serve({
      'GET hierarchy/entity/ent-1/rollup-sources': () => jsonResponse(200, SOURCES),
      'POST hierarchy/entity/ent-1/rollup-preview': (request) => {
        const { agg } = sentJson(request) as { agg: string };
        if (agg === 'COUNT')
          return jsonResponse(200, { parents: 0, rows: [], error: 'Stage is gone' });
        return jsonResponse(200, {
          parents: 2,
          rows: [
            { record: 'a', name: 'Acme', value: 1200 },
            { record: 'b', name: 'Globex', value: null },
          ],
          error: null,
        });
      },
    });
    const user = renderDialog('Double ARR');
    await clickButton(user, 'ROLLUP…');
    const picker = await screen.findByRole('dialog', { name: 'Add a rollup' });
    await within(picker).findByRole('combobox', { name: 'Linked object' });
    expect(options('Linked object')).toEqual(['Deals (entity)', 'Usage (time series)']);
    expect(
      within(picker).getByRole('combobox', { name: 'Linked object' }),
    ).toHaveAccessibleDescription('Objects up to three lookups below this entity.');
    // The first numeric column; no LATEST without a date column.
    expect(within(picker).getByRole('combobox', { name: 'Column' })).toHaveValue('amount');
    expect(options('Column')).toEqual(['Stage · STRING', 'Amount · NUMBER']);
    expect(options('Aggregation')).toEqual(['SUM', 'AVG', 'COUNT', 'MIN', 'MAX']);
    const aggregation = within(picker).getByRole('combobox', { name: 'Aggregation' });
    expect(aggregation).toHaveAccessibleDescription('Sum of the column over the linked records');
    expect(
      await within(picker).findByText('2 record(s) have linked values. Preview:'),
    ).toBeVisible();
    expect(
      within(within(picker).getByRole('table', { name: 'Rollup preview' }))
        .getAllByRole('row')
        .map((row) => row.textContent),
    ).toEqual(['Acme1200', 'Globex—']);
    expect(sentJson(server.calls('POST hierarchy/entity/ent-1/rollup-preview')[0])).toEqual({
      agg: 'SUM',
      column: 'amount',
      path: ['lk-9'],
    });

    // A text column cannot be summed: the aggregation falls back to the first it can take.
    await user.selectOptions(within(picker).getByRole('combobox', { name: 'Column' }), 'stage');
    expect(options('Aggregation')).toEqual(['COUNT', 'MIN', 'MAX']);
    expect(aggregation).toHaveValue('COUNT');
    expect(await within(picker).findByText('Stage is gone')).toBeVisible();

    await user.selectOptions(within(picker).getByRole('combobox', { name: 'Linked object' }), '1');
    expect(options('Aggregation')).toEqual(['SUM', 'AVG', 'COUNT', 'MIN', 'MAX', 'LATEST']);
    await user.selectOptions(aggregation, 'LATEST');
    expect(aggregation).toHaveAccessibleDescription(
      'Value of the newest linked record (by its date column)',
    );
    await user.click(within(picker).getByRole('button', { name: 'Insert' }));
    expect(screen.queryByRole('dialog', { name: 'Add a rollup' })).toBeNull();
    expect(chips()).toBe('ARR * <2> [LATEST(Usage › Logins)]');
  });

  it('says when nothing is linked below the entity', async () => {
    serve({
      'GET hierarchy/entity/ent-1/rollup-sources': () =>
        jsonResponse(200, { sources: [], aggregations: ['SUM'] }),
    });
    const user = renderDialog('Double ARR');
    await clickButton(user, 'ROLLUP…');
    expect(
      await screen.findByText(
        "Nothing is linked below this entity. Add a lookup (this entity's key → the child object) or key a time series to it first.",
      ),
    ).toBeVisible();
  });
});
