import { screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';

import { usePageTitleStore } from '../../../core/layout/page-title';
import { sentJson } from '../../../core/workspaces/test-kit';
import { emptyResponse, jsonResponse, resetClientState, signIn } from '../../../test/fake-api';
import type { Entity } from '../../api/entities';
import { installFoundryServer, type Answer } from '../../import/test-kit';
import { column, entity, renderFoundry } from '../test-kit';
import { expectToast } from '../wizard/test-kit';

function openDetail(record: Entity | null, answers: Record<string, Answer> = {}) {
  const server = installFoundryServer({
    'GET entity/ent-1/': () => jsonResponse(200, record),
    'GET entity/ent-1/preview/': () => jsonResponse(200, { headers: [], data: [] }),
    ...answers,
  });
  return { server, user: renderFoundry('/foundry/entities/ent-1') };
}

beforeEach(() => {
  resetClientState();
  signIn({ permissions: ['ENTITY_EDIT', 'ENTITY_CREATE', 'ENTITY_DELETE'] });
});

describe('the entity page', () => {
  it('introduces the entity and shows its first records', async () => {
    const { server } = openDetail(
      entity({
        description: '',
        is_snapshot_enabled: true,
        snapshot_frequency: 'WEEKLY',
        last_snapshot_on: '2025-03-02',
        next_snapshot_on: '2025-03-09',
      }),
      {
        'GET entity/ent-1/preview/': () =>
          jsonResponse(200, {
            headers: ['Name', 'ARR', 'Share'],
            columns: { Name: 'STRING', ARR: 'NUMBER', Share: 'PERCENT' },
            data: [
              ['Acme', 1200, 12.5],
              [null, null, null],
            ],
          }),
        'GET foundry/pipeline/status': () =>
          jsonResponse(200, {
            objects: { 'ent-1': { source: 'USER', refresh: { status: 'PENDING' } } },
          }),
      },
    );
    expect(await screen.findByRole('heading', { name: 'Acme Accounts' })).toBeInTheDocument();
    expect(usePageTitleStore.getState().crumbs).toEqual([
      'Foundry',
      'Entity',
      'Detail',
      'Acme Accounts',
    ]);
    expect(screen.getByText('Account')).toBeInTheDocument();
    expect(await screen.findByText('Refreshing insights…')).toHaveAttribute(
      'title',
      'Refresh after change (facts, cards, 360, cohorts)',
    );
    expect(screen.getByText('snapshot · weekly')).toBeInTheDocument();
    expect(
      screen.getByText('No description · acme_accounts · 1,200 records · 3 fields'),
    ).toBeInTheDocument();
    expect(screen.getByText('Last snapshot: Mar 2, 2025 · next Mar 9, 2025')).toHaveAttribute(
      'title',
      'Snapshots copy the entity into its hidden history series; missed periods are caught up on the next daily run.',
    );
    expect(screen.getByRole('link', { name: 'Add lookup' })).toHaveAttribute(
      'href',
      '/foundry/entities/lookup/new?source=ent-1',
    );

    const panel = screen.getByRole('tabpanel', { name: 'Data preview' });
    const rows = await within(panel).findAllByRole('row');
    expect(rows.map((row) => row.textContent)).toEqual([
      'NameSTRINGARRNUMBERSharePERCENT',
      'Acme120012.5%',
      '———',
    ]);
    expect(server.calls('GET entity/ent-1/preview/')[0]?.url.searchParams.get('limit')).toBe('10');
  });

  it('opens the relevancy settings of a field as the kind of field it is', async () => {
    const { user } = openDetail(entity(), {
      'GET relevancy/fields/col-3/config': () =>
        jsonResponse(200, {
          field_name: 'ARR',
          relevancy_score: null,
          order: 'NONE',
          direction_source: 'none',
          inferred_direction: null,
          importance_score: null,
          is_driver: false,
        }),
    });
    await user.click(await screen.findByRole('tab', { name: /Fields/ }));
    await user.click(screen.getByRole('button', { name: 'Relevancy settings for ARR' }));
    const dialog = screen.getByRole('dialog', { name: 'Relevancy · ARR' });
    expect(
      within(dialog).getByText(
        'Direction, driver and importance feed relevancy, scorecards and insights. Changes save immediately.',
      ),
    ).toBeInTheDocument();
    // A number is a KPI, so its direction can be set.
    expect(
      await within(dialog).findByRole('combobox', { name: 'Value direction' }),
    ).toBeInTheDocument();
  });

  it('adds a calculated field from the fields and saves the entity at once', async () => {
    const answers = [
      jsonResponse(400, { code: 'invalid', message: 'Formula reads an unknown column' }),
      jsonResponse(200, { id: 'ent-1', refresh_job: null }),
    ];
    const { server, user } = openDetail(
      entity({
        columns: [
          ...entity().columns,
          column({
            column_id: 'col-4',
            name: 'Broken',
            display_name: 'Broken',
            is_calculated_field: true,
            formula_error: 'column "gone" does not exist',
          }),
        ],
      }),
      { 'PUT entity/ent-1/': () => answers.shift() ?? jsonResponse(500, {}) },
    );
    await user.click(await screen.findByRole('tab', { name: /Fields/ }));
    expect(screen.getByRole('row', { name: /Broken/ })).toHaveTextContent(
      'Yescolumn "gone" does not exist',
    );

    await user.click(screen.getByRole('button', { name: 'Add Calculated Field' }));
    const dialog = screen.getByRole('dialog', { name: 'Advanced options' });
    await user.type(within(dialog).getByRole('textbox', { name: 'Column Display name' }), 'Uplift');
    await user.click(
      within(within(dialog).getByRole('list', { name: 'Columns' })).getByRole('button', {
        name: 'ARR',
      }),
    );
    await user.click(within(dialog).getByRole('button', { name: 'Submit' }));
    await expectToast('Update failed', 'Formula reads an unknown column', 'error');
    // Refused: the dialog keeps what was entered, and a second try saves.
    await user.click(within(dialog).getByRole('button', { name: 'Submit' }));
    await expectToast('Entity updated', 'Acme Accounts saved.');
    expect(screen.queryByRole('dialog', { name: 'Advanced options' })).toBeNull();
    const body = sentJson(server.calls('PUT entity/ent-1/')[1]) as { columns: unknown[] };
    expect(body.columns).toHaveLength(5);
    expect(body.columns[4]).toMatchObject({
      name: 'Uplift',
      is_calculated_field: true,
      tags: ['kpi'],
      expression_blocks: [
        { type: 'COLUMN_ITEM', value: { name: 'arr', data_type: 'NUMBER', display_name: 'ARR' } },
      ],
    });
  });

  it('finds records by their name and links each to its 360 page', async () => {
    const { server, user } = openDetail(entity(), {
      'POST entity/ent-1/entity-data/': (request) => {
        const { search } = sentJson(request) as { search: string };
        return jsonResponse(200, {
          data:
            search === 'ac'
              ? [{ 'col-2': 'Acme Inc' }, { 'col-2': 'Acme Inc' }, { 'col-2': 'Acorn' }]
              : [],
        });
      },
    });
    await user.click(await screen.findByRole('tab', { name: 'Find records' }));
    const search = screen.getByRole('searchbox', { name: 'Search by Name' });
    await user.type(search, 'ac');
    const matches = await screen.findByRole('list', { name: 'Matching records' });
    expect(
      within(matches)
        .getAllByRole('link')
        .map((link) => [link.textContent, link.getAttribute('href')]),
    ).toEqual([
      ['Acme Inc', '/view360?q=Acme%20Inc'],
      ['Acorn', '/view360?q=Acorn'],
    ]);
    expect(sentJson(server.calls('POST entity/ent-1/entity-data/').at(-1))).toEqual({
      columns: [{ id: 'col-2' }],
      search: 'ac',
    });

    await user.type(search, 'x');
    expect(await screen.findByText('No matches.')).toBeInTheDocument();
  });

  it('offers the first lookup from here', async () => {
    const { user } = openDetail(entity(), {
      'GET entity/ent-1/lookup/': () => jsonResponse(200, { mapToEntities: [], lookupData: [] }),
    });
    await user.click(await screen.findByRole('tab', { name: /Lookups/ }));
    expect(
      await screen.findByText(
        'No lookups yet. Link this entity to another one to enrich cards and 360 views.',
      ),
    ).toBeInTheDocument();
    expect(screen.getByRole('link', { name: 'Add Lookup' })).toHaveAttribute(
      'href',
      '/foundry/entities/lookup/new?source=ent-1',
    );
  });

  it('lists its lookups and removes one after asking', async () => {
    const lookups = [
      {
        id: 'lk-1',
        targetEntityId: 'ent-2',
        targetEntityDisplayName: 'Regions',
        sourceField: { displayName: 'Region', dataType: 'STRING' },
        targetField: { displayName: 'Code', dataType: 'STRING' },
        displayType: 'ONE_TO_MANY',
      },
    ];
    const { server, user } = openDetail(entity({ lookup_count: 1 }), {
      'GET entity/ent-1/lookup/': () =>
        jsonResponse(200, { mapToEntities: [], lookupData: lookups }),
      'DELETE entity/ent-1/lookup/lk-1': () => {
        lookups.length = 0;
        return emptyResponse(204);
      },
    });
    await user.click(await screen.findByRole('tab', { name: /Lookups/ }));
    const table = await screen.findByRole('table');
    expect(
      within(table)
        .getAllByRole('row')
        .map((row) => row.textContent),
    ).toEqual([
      'Linked entitySource fieldTarget fieldDisplay typeActions',
      'RegionsRegionSTRINGCodeSTRINGONE-TO-MANY',
    ]);
    expect(within(table).getByRole('link', { name: 'Regions' })).toHaveAttribute(
      'href',
      '/foundry/entities/ent-2',
    );

    await user.click(screen.getByRole('button', { name: 'Remove lookup to Regions' }));
    const confirm = screen.getByRole('dialog', { name: 'Remove lookup' });
    expect(confirm).toHaveTextContent(
      'Remove the lookup Acme Accounts → Regions? Cards and 360 views stop pulling fields across it.',
    );
    await user.click(within(confirm).getByRole('button', { name: 'Remove' }));
    await expectToast('Lookup removed', '');
    expect(
      await screen.findByText(
        'No lookups yet. Link this entity to another one to enrich cards and 360 views.',
      ),
    ).toBeInTheDocument();
    expect(server.calls('DELETE entity/ent-1/lookup/lk-1')).toHaveLength(1);
  });

  it('keeps a lookup the server would not remove', async () => {
    const { user } = openDetail(entity(), {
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
        }),
      'DELETE entity/ent-1/lookup/lk-1': () =>
        jsonResponse(400, { code: 'invalid', message: 'Rollups still read it' }),
    });
    await user.click(await screen.findByRole('tab', { name: /Lookups/ }));
    await user.click(await screen.findByRole('button', { name: 'Remove lookup to Regions' }));
    await user.click(
      within(screen.getByRole('dialog', { name: 'Remove lookup' })).getByRole('button', {
        name: 'Remove',
      }),
    );
    await expectToast('Could not remove lookup', 'Rollups still read it', 'error');
    expect(screen.getByRole('cell', { name: 'MANY-TO-MANY' })).toBeInTheDocument();
  });

  it('says when the server has no such entity, and can ask again', async () => {
    const answers = [null, entity()];
    const { user } = openDetail(null, {
      'GET entity/ent-1/': () => jsonResponse(200, answers.shift() ?? null),
    });
    expect(await screen.findByText('Entity not found')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Try again' }));
    expect(await screen.findByRole('heading', { name: 'Acme Accounts' })).toBeInTheDocument();
  });
});
