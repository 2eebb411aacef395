import { screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';

import { emptyResponse, jsonResponse, resetClientState, signIn } from '../../../test/fake-api';
import type { EntityDependencies } from '../../api/entities';
import { installFoundryServer } from '../../import/test-kit';
import { renderFoundry, summary } from '../test-kit';

const CONFIRMATION = `Delete "Acme Accounts" and all of its 1,200 records? This can't be undone.`;

async function startDelete(dependencies: EntityDependencies | Response) {
  signIn({ permissions: ['ENTITY_DELETE'] });
  const server = installFoundryServer({
    'GET entity/': () => jsonResponse(200, [summary()]),
    'GET entity/ent-1/dependencies': () =>
      dependencies instanceof Response ? dependencies : jsonResponse(200, dependencies),
    'DELETE entity/ent-1/': () => jsonResponse(200, { message: 'Deleted' }),
  });
  const user = renderFoundry('/foundry/entities');
  await screen.findByRole('button', { name: 'Acme Accounts' });
  await user.click(screen.getByRole('button', { name: 'Delete' }));
  return { server, user };
}

const cards = (count: number) =>
  Array.from({ length: count }, (_, index) => ({ name: `Card ${index + 1}`, hidden: false }));

beforeEach(() => {
  resetClientState();
});

describe('deleting an entity', () => {
  it('cannot go past time series built on it, hidden ones aside', async () => {
    const { server, user } = await startDelete({
      foundry: [
        { id: 'ts-1', name: 'Daily usage' },
        { id: 'ts-1', name: 'Daily usage' },
        { id: 'ts-2', name: 'Acme Accounts snapshots', hidden: true },
      ],
      insight_cards: cards(2),
    });
    const dialog = await screen.findByRole('dialog', { name: '"Acme Accounts" is in use' });
    expect(
      within(dialog).getByText(
        'Time series are mapped to this entity. Delete (or re-map) them first, then delete the entity.',
      ),
    ).toBeInTheDocument();
    const series = within(dialog).getByRole('region', { name: 'Time series' });
    expect(
      within(series)
        .getAllByRole('listitem')
        .map((chip) => chip.textContent),
    ).toEqual(['Daily usage']);
    expect(within(dialog).getByRole('region', { name: 'insight cards' })).toBeInTheDocument();
    expect(
      within(dialog)
        .getAllByRole('button')
        .map((button) => button.getAttribute('aria-label') ?? button.textContent),
    ).toEqual(['Close dialog', 'Go to Time Series']);

    await user.click(within(dialog).getByRole('button', { name: 'Go to Time Series' }));
    expect(screen.getByRole('status', { name: 'Address' })).toHaveTextContent(
      '/foundry/timeseries',
    );
    expect(server.calls('DELETE entity/ent-1/')).toHaveLength(0);
  });

  it('lists what goes with it, at most 14 a kind, and deletes after "Delete anyway" and the confirmation', async () => {
    const { server, user } = await startDelete({
      insight_cards: [...cards(16), { name: 'Card 3' }],
      foundry: [{ id: 'ts-9', hidden: true }],
    });
    const dialog = await screen.findByRole('dialog', { name: '"Acme Accounts" is in use' });
    expect(
      within(dialog).getByText('These are removed together with the entity:'),
    ).toBeInTheDocument();
    expect(within(dialog).queryByRole('region', { name: 'Time series' })).not.toBeInTheDocument();
    const chips = within(within(dialog).getByRole('region', { name: 'insight cards' }))
      .getAllByRole('listitem')
      .map((chip) => chip.textContent);
    expect(chips).toHaveLength(15);
    expect(chips.slice(-2)).toEqual(['Card 14', '+2 more']);

    await user.click(within(dialog).getByRole('button', { name: 'Delete anyway' }));
    const confirm = screen.getByRole('dialog', { name: 'Delete entity' });
    expect(within(confirm).getByText(CONFIRMATION)).toBeInTheDocument();
    await user.click(within(confirm).getByRole('button', { name: 'Delete' }));
    expect(await screen.findByText('Entity deleted')).toBeInTheDocument();
    expect(server.calls('DELETE entity/ent-1/')).toHaveLength(1);
  });

  it.each([
    ['nothing', {}],
    ['only hidden time series', { foundry: [{ id: 'ts-2', hidden: true }], cohorts: [] }],
  ])('asks for the confirmation at once when %s depends on it', async (_, dependencies) => {
    const { server, user } = await startDelete(dependencies);
    const confirm = await screen.findByRole('dialog', { name: 'Delete entity' });
    expect(within(confirm).getByText(CONFIRMATION)).toBeInTheDocument();
    await user.click(within(confirm).getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(server.calls('DELETE entity/ent-1/')).toHaveLength(0);
  });

  it('stops when it cannot tell what uses the entity', async () => {
    const { server } = await startDelete(emptyResponse(500));
    expect(await screen.findByText("Couldn't check what uses this entity")).toBeInTheDocument();
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(server.calls('DELETE entity/ent-1/')).toHaveLength(0);
  });
});
