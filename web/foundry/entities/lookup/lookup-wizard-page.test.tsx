import { screen, within } from '@testing-library/react';
import type { UserEvent } from '@testing-library/user-event';
import { beforeEach, describe, expect, it } from 'vitest';

import { usePageTitleStore } from '../../../core/layout/page-title';
import { sentJson } from '../../../core/workspaces/test-kit';
import { jsonResponse, resetClientState, signIn } from '../../../test/fake-api';
import type { Lookup } from '../../api/lookups';
import { expectToast } from '../wizard/test-kit';
import { installFoundryServer, type Answer } from '../../import/test-kit';
import { column, entity, renderFoundry, summary } from '../test-kit';

const ACCOUNTS = entity({
  id: 'ent-1',
  display_name: 'Accounts',
  object_name: 'accounts',
  columns: [
    column({
      column_id: 'a-id',
      name: 'account_id',
      display_name: 'Account ID',
      is_primary_key: true,
    }),
    column({ column_id: 'a-region', name: 'region', display_name: 'Region' }),
    column({
      column_id: 'a-calc',
      name: 'score',
      display_name: 'Score',
      data_type: 'NUMBER',
      is_calculated_field: true,
    }),
  ],
});
const REGIONS = entity({
  id: 'ent-2',
  display_name: 'Regions',
  object_name: 'regions',
  columns: [
    column({ column_id: 'r-code', name: 'code', display_name: 'Code', is_primary_key: true }),
    column({ column_id: 'r-num', name: 'number', display_name: 'Number', data_type: 'NUMBER' }),
  ],
});
const DEALS = summary({ id: 'ent-3', display_name: 'Deals', object_name: 'deals' });

const EXISTING: Lookup = {
  id: 'lk-1',
  targetEntityId: 'ent-2',
  targetEntityDisplayName: 'Regions',
  sourceField: { displayName: 'Region', dataType: 'STRING' },
  targetField: { displayName: 'Code', dataType: 'STRING' },
  displayType: 'ONE_TO_MANY',
};

function serve(answers: Record<string, Answer> = {}, lookups: Lookup[] = []) {
  return installFoundryServer({
    'GET entity/': () => jsonResponse(200, [ACCOUNTS, REGIONS, DEALS]),
    'GET entity/ent-1/': () => jsonResponse(200, ACCOUNTS),
    'GET entity/ent-2/': () => jsonResponse(200, REGIONS),
    'GET entity/ent-1/lookup/': () => jsonResponse(200, { mapToEntities: [], lookupData: lookups }),
    ...answers,
  });
}

function side(name: string) {
  return screen.getByRole('group', { name });
}

async function pickField(user: UserEvent, label: RegExp, option: string) {
  await user.click(screen.getByRole('button', { name: label }));
  await user.click(screen.getByRole('option', { name: new RegExp(`^${option}`) }));
}

beforeEach(() => {
  resetClientState();
  signIn({ permissions: ['ENTITY_CREATE'] });
});

describe('the lookup wizard', () => {
  it('links a field of the source to a field of the target and goes back to the list', async () => {
    const server = serve({
      'POST entity/ent-1/lookup/': () => jsonResponse(201, { message: 'Lookup saved' }),
    });
    const user = renderFoundry('/foundry/entities/lookup/new?source=ent-1');
    expect(await screen.findByRole('heading', { name: 'Choose Entities to link' })).toBeVisible();
    expect(usePageTitleStore.getState().crumbs).toEqual(['Foundry', 'Entity', 'Lookup', 'Add']);

    // The source comes preset; it cannot also be the target.
    const sources = side('Choose an Entity to Link');
    expect(within(sources).getByRole('button', { name: 'Accounts' })).toHaveAttribute(
      'aria-pressed',
      'true',
    );
    const targets = side('Select which Entity to Link with');
    const self = within(targets).getByRole('button', { name: 'Accounts' });
    expect(self).toBeDisabled();
    expect(self).toHaveAttribute('title', "An entity can't be linked to itself");
    expect(screen.getByRole('button', { name: 'Next' })).toBeDisabled();

    await user.type(
      screen.getByRole('searchbox', { name: 'Search: Select which Entity to Link with' }),
      'zz',
    );
    expect(screen.getByText('No entities match.')).toBeVisible();
    await user.clear(
      screen.getByRole('searchbox', { name: 'Search: Select which Entity to Link with' }),
    );
    await user.click(
      within(side('Select which Entity to Link with')).getByRole('button', { name: 'Regions' }),
    );
    await user.click(screen.getByRole('button', { name: 'Next' }));

    expect(
      screen.getByRole('heading', { name: 'Create lookup relation and display type' }),
    ).toBeVisible();
    const sourceField = await screen.findByRole('button', {
      name: 'Lookup source reference field Accounts *',
    });
    await user.click(sourceField);
    // Calculated columns hold no loaded values to match on.
    expect(screen.getAllByRole('option').map((option) => option.textContent)).toEqual([
      'Account ID String · key',
      'Region String',
    ]);
    await user.click(screen.getByRole('option', { name: /^Region/ }));
    await pickField(user, /Lookup target reference field Regions/, 'Number');
    expect(
      screen.getByText('Field types differ (String → Number); values must still match exactly.'),
    ).toBeVisible();
    await pickField(user, /Lookup target reference field Regions/, 'Code');
    expect(screen.queryByText(/Field types differ/)).toBeNull();

    expect(screen.getByRole('radio', { name: /MANY-TO-MANY/ })).toBeChecked();
    expect(screen.getByText('Each source record links to one target record')).toBeVisible();
    await user.click(screen.getByRole('radio', { name: /ONE-TO-MANY/ }));
    await user.click(screen.getByRole('button', { name: 'Submit' }));

    await expectToast('Lookup created', 'Lookup saved');
    expect(await screen.findByRole('status', { name: 'Address' })).toHaveTextContent(
      '/foundry/entities',
    );
    expect(sentJson(server.calls('POST entity/ent-1/lookup/')[0])).toEqual({
      mapping: [
        { source_field: 'a-region', target_field: 'r-code', relationship_type: 'ONE_TO_MANY' },
      ],
    });
  });

  it('says a second lookup to the same target replaces the first, and keeps the choices when refused', async () => {
    serve(
      {
        'POST entity/ent-1/lookup/': () =>
          jsonResponse(400, { code: 'invalid', message: 'Region holds no values' }),
      },
      [EXISTING],
    );
    const user = renderFoundry('/foundry/entities/lookup/new?source=ent-1');
    await user.click(
      await within(
        await screen.findByRole('group', { name: 'Select which Entity to Link with' }),
      ).findByRole('button', { name: 'Regions' }),
    );
    await user.click(screen.getByRole('button', { name: 'Next' }));
    expect(
      await screen.findByText(
        'Accounts already links to Regions (Region → Code); submitting replaces that lookup.',
      ),
    ).toBeVisible();
    await pickField(user, /Lookup source reference field/, 'Region');
    await pickField(user, /Lookup target reference field/, 'Code');
    await user.click(screen.getByRole('button', { name: 'Submit' }));
    await expectToast('Could not create lookup', 'Region holds no values', 'error');
    expect(
      screen.getByRole('button', { name: 'Lookup source reference field Accounts *' }),
    ).toHaveTextContent('Region');
  });

  it('names the two entities when the server sends no message', async () => {
    serve({ 'POST entity/ent-1/lookup/': () => jsonResponse(201, {}) });
    const user = renderFoundry('/foundry/entities/lookup/new');
    await user.click(
      await within(
        await screen.findByRole('group', { name: 'Choose an Entity to Link' }),
      ).findByRole('button', {
        name: 'Accounts',
      }),
    );
    await user.click(
      within(side('Select which Entity to Link with')).getByRole('button', { name: 'Regions' }),
    );
    await user.click(screen.getByRole('button', { name: 'Next' }));
    await pickField(user, /Lookup source reference field/, 'Account ID');
    await pickField(user, /Lookup target reference field/, 'Code');
    await user.click(screen.getByRole('button', { name: 'Submit' }));
    await expectToast('Lookup created', 'Accounts → Regions');
  });

  it('is refused without the right to create', () => {
    signIn({ permissions: ['ENTITY_EDIT'] });
    serve();
    renderFoundry('/foundry/entities/lookup/new');
    expect(screen.getByText("You can't change this entity")).toBeVisible();
  });
});
