import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { sentJson } from '../../../core/workspaces/test-kit';
import { emptyResponse, jsonResponse, resetClientState, signIn } from '../../../test/fake-api';
import type { Entity } from '../../api/entities';
import type { HierarchyMap } from '../../api/hierarchy';
import { installFoundryServer, type Answer } from '../../import/test-kit';
import { column, entity, renderFoundry } from '../test-kit';
import { expectToast } from '../wizard/test-kit';

const HOLDING = 'Holding Companies of the Northern Hemisphere';

function hierarchy(owner: HierarchyMap['nodes'][number]['owner'] = null): HierarchyMap {
  return {
    nodes: [
      {
        id: 'ent-1',
        name: 'Acme Accounts',
        kind: 'entity',
        entity_type: 'account',
        rows: 1200,
        owner,
      },
      {
        id: 'ent-0',
        name: HOLDING,
        kind: 'entity',
        entity_type: 'custom',
        rows: 12,
        owner: { columns: ['owner_email'] },
      },
      { id: 'ent-2', name: 'Contacts', kind: 'entity', entity_type: 'contact', rows: 3400 },
      { id: 'ts-1', name: 'Daily usage', kind: 'foundry', category: 'USAGE', rows: 50000 },
    ],
    edges: [
      {
        id: 'lk-0',
        parent: 'ent-0',
        child: 'ent-1',
        kind: 'entity',
        parent_key: 'id',
        child_key: 'holding_id',
        inherit_owner: true,
      },
      {
        id: 'lk-1',
        parent: 'ent-1',
        child: 'ent-2',
        kind: 'entity',
        parent_key: 'account_id',
        child_key: 'account_ref',
        inherit_owner: false,
      },
      {
        id: 'ts-link',
        parent: 'ent-1',
        child: 'ts-1',
        kind: 'foundry',
        parent_key: 'account_id',
        child_key: 'account',
        inherit_owner: false,
      },
    ],
  };
}

async function openHierarchy(
  record: Entity,
  map: HierarchyMap,
  answers: Record<string, Answer> = {},
) {
  const server = installFoundryServer({
    'GET entity/ent-1/': () => jsonResponse(200, record),
    'GET entity/ent-1/preview/': () => jsonResponse(200, { headers: [], data: [] }),
    'GET hierarchy/map': () => jsonResponse(200, map),
    ...answers,
  });
  const user = renderFoundry('/foundry/entities/ent-1');
  await user.click(await screen.findByRole('tab', { name: 'Hierarchy' }));
  await screen.findByRole('heading', { name: 'Record owners' });
  return { server, user };
}

function ownersTable() {
  return screen.getByRole('table', { name: 'Lookups passing owners' });
}

beforeEach(() => {
  resetClientState();
  signIn({ permissions: ['ENTITY_EDIT'] });
});

afterEach(() => {
  vi.useRealTimers();
});

describe('the relationship map', () => {
  it('draws parents left and children right, and opens the others', async () => {
    const { user } = await openHierarchy(entity(), hierarchy());
    expect(
      screen.getByText(
        'Parent objects on the left, child objects and time series on the right. Click an entity to open it.',
      ),
    ).toBeVisible();
    const map = screen.getByRole('group', { name: 'Relationship map' });
    // The entity itself is no link; the long name is cut.
    expect(
      within(map)
        .getAllByRole('link')
        .map((link) => link.textContent),
    ).toEqual([
      'Holding Companies of the …custom · 12 rows',
      'Contacts' + 'contact · 3,400 rows',
      'Daily usageusage · 50,000 rows',
    ]);
    expect(map).toHaveTextContent('holding_id · owner ↓');
    expect(map).toHaveTextContent('account_ref');

    await user.click(within(map).getByRole('link', { name: 'Daily usage' }));
    expect(screen.getByRole('status', { name: 'Address' })).toHaveTextContent(
      '/foundry/timeseries/ts-1',
    );
  });

  it('says when the entity has no relatives', async () => {
    await openHierarchy(entity(), { nodes: hierarchy().nodes, edges: [] });
    expect(
      screen.getByText('This object has no lookups yet. Add one to link parent and child objects.'),
    ).toBeVisible();
    expect(screen.queryByRole('table', { name: 'Lookups passing owners' })).toBeNull();
  });
});

describe('record owners', () => {
  it.each([
    [null, 'No owner: this object has no owner column and no lookup passes owners down to it.'],
    [{ columns: ['owner_email', 'csm'] }, 'Owners come from its own columns: owner_email, csm'],
    [
      { inherited_from: 'ent-0', records: 1180 },
      `Inherited from ${HOLDING} · 1,180 records mapped`,
    ],
  ])('owner %j', async (owner, text) => {
    await openHierarchy(entity(), hierarchy(owner));
    expect(screen.getByText(text)).toBeVisible();
    expect(screen.queryByRole('button', { name: 'Rebuild owner map' }) !== null).toBe(
      owner !== null && 'inherited_from' in owner,
    );
  });

  it('lists the lookups between entities and switches owner inheritance on each', async () => {
    const map = hierarchy();
    const { server, user } = await openHierarchy(entity(), map, {
      'PATCH hierarchy/links/lk-1': (request) => {
        const { inherit_owner: inherit } = sentJson(request) as { inherit_owner: boolean };
        map.edges = map.edges.map((edge) =>
          edge.id === 'lk-1' ? { ...edge, inherit_owner: inherit } : edge,
        );
        return jsonResponse(200, { inherit_owner: inherit, inherits: inherit });
      },
      'PATCH hierarchy/links/lk-0': () =>
        jsonResponse(400, { code: 'invalid', message: 'The parent has no owners' }),
    });
    const rows = within(ownersTable()).getAllByRole('row');
    expect(rows.map((row) => row.textContent)).toEqual([
      'ParentChildKeyOwners flow to the child',
      `${HOLDING}Acme Accountsid → holding_idInherit owner`,
      'Acme AccountsContactsaccount_id → account_refOff',
    ]);

    const toContacts = () =>
      within(ownersTable()).getByRole('switch', { name: 'Owners flow to Contacts' });
    await user.click(toContacts());
    await expectToast(
      'Owners flow down this lookup',
      'Owner map is being rebuilt (Foundry → Job).',
    );
    await vi.waitFor(() => {
      expect(toContacts()).toBeChecked();
    });
    await user.click(toContacts());
    await expectToast('Owner inheritance off', '');
    expect(server.calls('PATCH hierarchy/links/lk-1').map((request) => sentJson(request))).toEqual([
      { inherit_owner: true },
      { inherit_owner: false },
    ]);

    await user.click(
      within(ownersTable()).getByRole('switch', { name: 'Owners flow to Acme Accounts' }),
    );
    await expectToast('Could not change owner inheritance', 'The parent has no owners', 'error');
  });

  it('shows the inheritance without switches to people who may not edit', async () => {
    signIn({ permissions: [], license: 'VIEW_ONLY' });
    await openHierarchy(entity(), hierarchy({ inherited_from: 'ent-0', records: 3 }));
    expect(within(ownersTable()).queryByRole('switch')).toBeNull();
    expect(
      within(ownersTable())
        .getAllByRole('row')
        .map((row) => row.lastChild?.textContent),
    ).toEqual(['Owners flow to the child', 'Yes', 'No']);
    expect(screen.queryByRole('button', { name: 'Rebuild owner map' })).toBeNull();
  });

  it('queues an owner map rebuild and reads the map again 2.5 s later', async () => {
    const { server } = await openHierarchy(
      entity(),
      hierarchy({ inherited_from: 'ent-0', records: 3 }),
      { 'POST hierarchy/entity/ent-1/owners/inherit': () => emptyResponse(202) },
    );
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    fireEvent.click(screen.getByRole('button', { name: 'Rebuild owner map' }));
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(screen.getByText('Owner map rebuild queued')).toBeInTheDocument();
    expect(screen.getByText('Foundry → Job shows the result.')).toBeInTheDocument();
    expect(sentJson(server.calls('POST hierarchy/entity/ent-1/owners/inherit')[0])).toEqual({});
    expect(server.calls('GET hierarchy/map')).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(2500));
    expect(server.calls('GET hierarchy/map')).toHaveLength(2);
  });

  it('says when the rebuild cannot be queued', async () => {
    const { user } = await openHierarchy(
      entity(),
      hierarchy({ inherited_from: 'ent-0', records: 3 }),
      {
        'POST hierarchy/entity/ent-1/owners/inherit': () =>
          jsonResponse(503, { code: 'busy', message: 'The job queue is full' }),
      },
    );
    await user.click(screen.getByRole('button', { name: 'Rebuild owner map' }));
    await expectToast('Could not queue the owner map', 'The job queue is full', 'error');
  });
});

describe('rollup fields', () => {
  const rollup = {
    type: 'ROLLUP',
    value: { agg: 'SUM', column: 'amount', path: ['lk-1'], label: 'SUM(Deals › Amount)' },
  };
  const withRollup = entity({
    columns: [
      ...entity().columns,
      column({
        column_id: 'col-9',
        name: 'pipeline',
        display_name: 'Pipeline',
        data_type: 'NUMBER',
        is_calculated_field: true,
        expression_blocks: [rollup],
      }),
    ],
  });

  it('lists the columns that roll up linked records and recomputes them', async () => {
    const { server, user } = await openHierarchy(withRollup, hierarchy(), {
      'POST hierarchy/entity/ent-1/rollups/recompute': () => emptyResponse(202),
    });
    expect(
      screen.getByText(
        'ROLLUP formulas aggregate a linked object per record. They recompute automatically when that object is re-loaded.',
      ),
    ).toBeVisible();
    expect(
      within(screen.getByRole('list', { name: 'Rollup fields' }))
        .getAllByRole('listitem')
        .map((item) => item.textContent),
    ).toEqual(['Pipeline']);
    await user.click(screen.getByRole('button', { name: 'Recompute now' }));
    await expectToast('Rollups are being recomputed', 'Foundry → Job shows the result.');
    expect(server.calls('POST hierarchy/entity/ent-1/rollups/recompute')).toHaveLength(1);
  });

  it('are left out when no formula rolls anything up', async () => {
    await openHierarchy(entity(), hierarchy());
    expect(screen.queryByRole('heading', { name: 'Rollup fields' })).toBeNull();
  });
});
