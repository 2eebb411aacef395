import { screen, waitFor } from '@testing-library/react';
import { userEvent } from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { renderSettings, sentJson } from '../../core/workspaces/test-kit';
import {
  installFakeApi,
  jsonResponse,
  resetClientState,
  signIn,
  type RecordedRequest,
} from '../../test/fake-api';
import type { FieldConfig } from './field-config-api';
import { FieldConfigEditor, type ConfigFieldType } from './field-config-editor';

const CONFIG_PATH = '/api/v1/client/acme/relevancy/fields/col-7/config';

function config(fields: Partial<FieldConfig> = {}): FieldConfig {
  return {
    field_name: 'ARR',
    relevancy_score: null,
    order: 'NONE',
    direction_source: 'none',
    inferred_direction: null,
    importance_score: 4,
    is_driver: false,
    ...fields,
  };
}

type Patch = (request: RecordedRequest) => Response | Promise<Response>;

function renderEditor(
  stored: FieldConfig,
  patch: Patch,
  fieldType: ConfigFieldType | null = 'KPI',
) {
  const server = installFakeApi((request) => {
    if (request.url.pathname !== CONFIG_PATH) return jsonResponse(404, { code: 'not_found' });
    return request.method === 'PATCH' ? patch(request) : jsonResponse(200, stored);
  });
  const onSaved = vi.fn<(saved: FieldConfig) => void>();
  renderSettings(
    <FieldConfigEditor fieldId="col-7" fieldType={fieldType} compact onSaved={onSaved} />,
  );
  return { server, onSaved, user: userEvent.setup() };
}

const patches = (server: ReturnType<typeof installFakeApi>) =>
  server.requestsTo(CONFIG_PATH).filter((request) => request.method === 'PATCH');

beforeEach(() => {
  resetClientState();
  signIn();
});

describe('the field configuration editor', () => {
  it('offers an inherited direction as a choice to make, and saves the one made', async () => {
    let answer: (response: Response) => void = () => undefined;
    const held = new Promise<Response>((resolve) => {
      answer = resolve;
    });
    const { server, onSaved, user } = renderEditor(
      config({ order: 'LOWER', direction_source: 'inherited' }),
      () => held,
    );
    const direction = await screen.findByRole('combobox', { name: 'Value direction' });
    expect(direction).toHaveValue('NONE');
    expect(direction).toHaveAccessibleDescription(
      'Inherited from the parent field: Lower is better. Pick one to override.',
    );

    await user.selectOptions(direction, 'Higher is better');
    expect(sentJson(patches(server)[0])).toEqual({ order: 'HIGHER' });
    // While the save runs only the switch stays usable.
    expect(direction).toBeDisabled();
    expect(screen.getByRole('combobox', { name: 'Importance (1-10)' })).toBeDisabled();
    expect(screen.getByRole('switch', { name: 'Not a driver' })).toBeEnabled();

    const saved = config({ order: 'HIGHER', direction_source: 'user', relevancy_score: 0.456 });
    answer(jsonResponse(200, saved));
    expect(await screen.findByText('ARR updated')).toBeInTheDocument();
    expect(screen.getByText('Relevancy now 46%')).toBeInTheDocument();
    expect(direction).toHaveValue('HIGHER');
    expect(direction).toHaveAccessibleDescription('Set by a user; never overwritten');
    expect(direction).toBeEnabled();
    expect(onSaved).toHaveBeenCalledWith(saved);
  });

  it.each([
    ['Importance (1-10)', 'Not rated', { importance_score: null }],
    ['Importance (1-10)', '10 (critical)', { importance_score: 10 }],
    ['Importance (1-10)', '1 (minor)', { importance_score: 1 }],
    [
      'Value direction',
      'Bell curve (closer to typical is better)',
      { order: 'BELL_CURVE' } as const,
    ],
  ])('choosing %s "%s" sends only %j', async (label, option, change) => {
    const { server, user } = renderEditor(config(), (request) =>
      jsonResponse(200, { ...config(), ...(sentJson(request) as object) }),
    );
    await user.selectOptions(await screen.findByRole('combobox', { name: label }), option);
    expect(await screen.findByText('ARR updated')).toBeInTheDocument();
    expect(patches(server).map(sentJson)).toEqual([change]);
  });

  it('turns the driver on by itself', async () => {
    const { server, user } = renderEditor(config(), () =>
      jsonResponse(200, config({ is_driver: true })),
    );
    await user.click(await screen.findByRole('switch', { name: 'Not a driver' }));
    expect(await screen.findByRole('switch', { name: 'Driver' })).toBeChecked();
    expect(patches(server).map(sentJson)).toEqual([{ is_driver: true }]);
  });

  it('keeps the shown record when a save fails', async () => {
    const { user } = renderEditor(config({ importance_score: 4 }), () =>
      jsonResponse(400, { code: 'invalid', message: 'Importance must be 1 to 10.' }),
    );
    const importance = await screen.findByRole('combobox', { name: 'Importance (1-10)' });
    await user.selectOptions(importance, '9');
    expect(await screen.findByText('Could not save')).toBeInTheDocument();
    expect(screen.getByText('Importance must be 1 to 10.')).toBeInTheDocument();
    await waitFor(() => {
      expect(importance).toBeEnabled();
    });
    expect(importance).toHaveValue('4');
  });

  it.each([
    [
      'inferred',
      { direction_source: 'inferred', inferred_direction: 'LOWER' },
      'Inferred: Lower is better',
    ],
    [
      'inferred as nothing',
      { direction_source: 'inferred', inferred_direction: null },
      'Inferred: Balanced',
    ],
    ['never set', { direction_source: 'none' }, 'Not set'],
  ] as const)('explains a direction %s', async (_, fields, help) => {
    renderEditor(config({ order: 'LOWER', ...fields }), () => jsonResponse(500, {}));
    const direction = await screen.findByRole('combobox', { name: 'Value direction' });
    expect(direction).toHaveValue(fields.direction_source === 'none' ? 'LOWER' : 'NONE');
    expect(direction).toHaveAccessibleDescription(help);
  });

  it.each([
    ['KPI', true],
    ['MEASURE', true],
    [null, true],
    ['GROUPING', false],
    ['DATE', false],
  ] as const)('for a %s field offers a direction: %s', async (fieldType, offered) => {
    renderEditor(config(), () => jsonResponse(500, {}), fieldType);
    await screen.findByRole('combobox', { name: 'Importance (1-10)' });
    expect(screen.queryByRole('combobox', { name: 'Value direction' }) !== null).toBe(offered);
  });
});
