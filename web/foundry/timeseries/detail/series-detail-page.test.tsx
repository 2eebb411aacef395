import { screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';

import { usePageTitleStore } from '../../../core/layout/page-title';
import { jsonResponse, resetClientState, signIn } from '../../../test/fake-api';
import { renderFoundry, summary } from '../../entities/test-kit';
import { installFoundryServer, type Answer } from '../../import/test-kit';
import { series, seriesColumn } from '../test-kit';

const CONFIG = {
  columns: [
    { title: 'ID column', value: 'acct' },
    { title: 'Measures', value: ['logins', 'seats'] },
    { title: 'Grouping', value: null },
  ],
};

function rows(count: number) {
  return Array.from({ length: count }, (_, n) => [`A-${n}`, n]);
}

function openDetail(previewRows: number, answers: Record<string, Answer> = {}) {
  installFoundryServer({
    'GET foundry/ts-1': () =>
      jsonResponse(
        200,
        series({
          columns: [
            ...series().columns,
            seriesColumn({
              column_id: 'col-rate',
              name: 'Login rate',
              display_name: 'Login rate',
              data_type: 'NUMBER',
              date_format: 'percent',
              is_calculated_field: true,
              order: 'BELL',
            }),
          ],
        }),
      ),
    'GET foundry/ts-1/config/': () => jsonResponse(200, CONFIG),
    'GET foundry/ts-1/preview': () =>
      jsonResponse(200, { headers: ['acct', 'logins'], data: rows(previewRows) }),
    'GET entity/': () => jsonResponse(200, [summary({ id: 'ent-1', display_name: 'Accounts' })]),
    ...answers,
  });
  return renderFoundry('/foundry/timeseries/ts-1');
}

/** The definition list's value for a term. */
function definition(term: string) {
  return screen.getByText(term, { selector: 'dt' }).nextElementSibling?.textContent;
}

beforeEach(() => {
  resetClientState();
});

describe('a time series’ page', () => {
  it('introduces the series, its settings, its fields and its rows', async () => {
    signIn({ permissions: ['FOUNDRY_EDIT'] });
    openDetail(37);
    expect(await screen.findByRole('heading', { name: 'Monthly Usage' })).toBeInTheDocument();
    expect(usePageTitleStore.getState()).toMatchObject({
      title: 'Time series',
      crumbs: ['Foundry', 'Time series', 'Detail', 'Monthly Usage'],
    });
    expect(screen.getByText('monthly_usage · Aggregated level · 37+ records')).toBeInTheDocument();
    expect(screen.getByText('Metric')).toHaveClass('vl-badge--accent');
    expect(screen.getByText('Usage')).toHaveClass('vl-badge');
    expect(screen.getByRole('link', { name: 'Edit' })).toHaveAttribute(
      'href',
      '/foundry/timeseries/ts-1/edit',
    );

    expect(definition('Measures')).toBe('logins, seats');
    expect(definition('Grouping')).toBe('—');
    expect(definition('Entity mapping')).toBe('acct → Accounts');

    const fields = within(screen.getByRole('region', { name: 'Fields' }));
    expect(fields.getByText('Direction is used by relevancy and scorecards')).toBeInTheDocument();
    const rate = fields.getByText('Login rate').closest('li');
    expect(rate).toHaveTextContent('Login ratecalcpercentbell curve');
    expect(fields.getByText('Logins').closest('li')).toHaveTextContent('↑ higher is better');

    const data = within(screen.getByRole('region', { name: 'Data' }));
    expect(data.getByText('37 rows · 2 columns')).toBeInTheDocument();
  });

  it('says so when the series holds no rows, and offers no changes to a viewer', async () => {
    signIn({ permissions: ['FOUNDRY_VIEW'] });
    openDetail(0);
    expect(
      await screen.findByText('monthly_usage · Aggregated level · no records'),
    ).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Append' })).not.toBeInTheDocument();
    expect(screen.queryByRole('link', { name: 'Edit' })).not.toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Export' })).toBeInTheDocument();
  });

  it('says a series the server does not have is not found', async () => {
    signIn({ permissions: ['FOUNDRY_VIEW'] });
    openDetail(0, { 'GET foundry/ts-1': () => jsonResponse(200, null) });
    expect(await screen.findByText('Time series not found')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Retry' })).toBeInTheDocument();
  });
});
