import { render, screen, within } from '@testing-library/react';
import { userEvent } from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { jsonResponse, resetClientState, signIn } from '../../../test/fake-api';
import { installFoundryServer, withProviders } from '../../import/test-kit';
import { summary } from '../test-kit';
import { ClearEntityDialog } from './clear-entity-dialog';

beforeEach(() => {
  resetClientState();
  signIn({ permissions: ['ENTITY_DELETE'] });
});

describe('clearing an entity', () => {
  it.each([
    [
      'list',
      'Clear data',
      'Remove all 1,200 records from "Acme Accounts"? The columns and tags are kept, so you can append data again.',
    ],
    [
      'detail',
      'Clear all records',
      'Remove every record from "Acme Accounts"? The field definitions are kept.',
    ],
  ] as const)('from the %s asks "%s", then empties the table', async (wording, title, message) => {
    const server = installFoundryServer({
      'DELETE entity/ent-1/table-data/': () =>
        jsonResponse(200, { message: 'Cleared', refresh_job: 'job-2' }),
    });
    const onClose = vi.fn();
    render(
      withProviders(<ClearEntityDialog entity={summary()} wording={wording} onClose={onClose} />),
    );
    const dialog = screen.getByRole('dialog', { name: title });
    expect(within(dialog).getByText(message)).toBeInTheDocument();

    await userEvent.setup().click(within(dialog).getByRole('button', { name: 'Clear' }));
    expect(await screen.findByText('Data cleared')).toBeInTheDocument();
    expect(screen.getByText('Field definitions were kept.')).toBeInTheDocument();
    expect(screen.getByText('Refreshing insights…')).toBeInTheDocument();
    expect(server.calls('DELETE entity/ent-1/table-data/')).toHaveLength(1);
    expect(onClose).toHaveBeenCalled();
  });
});
