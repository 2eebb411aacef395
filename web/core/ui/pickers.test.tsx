import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';

import { FormRow } from './form-row';
import { MultiSelect } from './multi-select';
import { type PickerOption } from './picker-options';
import { SingleSelect } from './single-select';

const owners: PickerOption[] = [
  { value: 'ana', label: 'Ana Lima', hint: 'Sales', group: 'Team A' },
  { value: 'ben', label: 'Ben Ode', hint: 'Support', group: 'Team A' },
  { value: 'cai', label: 'Cai Wu', hint: 'Sales', group: 'Team B' },
  { value: 'dee', label: 'Dee Park', group: 'Team A' },
  { value: 'eli', label: 'Eli Moss' },
];

function StatefulMulti({ initial = [] as string[] }) {
  const [value, setValue] = useState(initial);
  return <MultiSelect label="Owners" options={owners} value={value} onChange={setValue} />;
}

function StatefulSingle({ clearable = false }: { clearable?: boolean }) {
  const [value, setValue] = useState<string | null>(null);
  return (
    <>
      <SingleSelect
        label="Owner"
        options={owners}
        value={value}
        onChange={setValue}
        clearable={clearable}
      />
      <p>Outside</p>
    </>
  );
}

function optionNames(): string[] {
  return screen.getAllByRole('option').map((option) => option.textContent);
}

describe('MultiSelect', () => {
  it('shows three chips and "+2" for five selected, the placeholder for none', () => {
    const { rerender } = render(
      <MultiSelect
        options={owners}
        value={['ana', 'ben', 'cai', 'dee', 'eli']}
        onChange={vi.fn()}
      />,
    );
    expect(screen.getAllByRole('button', { name: /^Remove / })).toHaveLength(3);
    expect(screen.getByText('+2')).toBeInTheDocument();
    expect(screen.getByText('Cai Wu')).toBeInTheDocument();
    expect(screen.queryByText('Dee Park')).not.toBeInTheDocument();

    rerender(<MultiSelect options={owners} value={[]} onChange={vi.fn()} />);
    expect(screen.getByText('Select…')).toBeInTheDocument();
    expect(screen.queryByText(/^\+/)).not.toBeInTheDocument();
  });

  it('heads each new group in list order, so a group that returns is headed again', async () => {
    const user = userEvent.setup();
    render(<StatefulMulti />);
    await user.click(screen.getByRole('button', { name: 'Owners' }));
    const groups = screen.getAllByRole('group');
    const headings = groups.map(
      (g) => document.getElementById(g.getAttribute('aria-labelledby') ?? '')?.textContent,
    );
    expect(headings).toEqual(['Team A', 'Team B', 'Team A']);
    expect(
      within(screen.getByRole('group', { name: 'Team B' })).getAllByRole('option'),
    ).toHaveLength(1);
    expect(optionNames()).toEqual([
      'Ana Lima Sales',
      'Ben Ode Support',
      'Cai Wu Sales',
      'Dee Park',
      'Eli Moss',
    ]);
  });

  it.each([
    ['  SALES ', ['Ana Lima Sales', 'Cai Wu Sales']],
    ['wu', ['Cai Wu Sales']],
    // Label and hint are joined by a blank, so a query may span them.
    ['ode sup', ['Ben Ode Support']],
    ['lima sales x', []],
  ])('search %j keeps %j', async (query, shown) => {
    const user = userEvent.setup();
    render(<StatefulMulti />);
    await user.click(screen.getByRole('button', { name: 'Owners' }));
    await user.type(screen.getByRole('searchbox', { name: 'Search' }), query);
    if (shown.length === 0) {
      expect(screen.queryAllByRole('option')).toHaveLength(0);
      expect(screen.getByText('No matches')).toBeInTheDocument();
    } else {
      expect(optionNames()).toEqual(shown);
      expect(screen.queryByText('No matches')).not.toBeInTheDocument();
    }
  });

  it('toggles options, removes by chip, clears from the footer and closes on an outside press', async () => {
    const user = userEvent.setup();
    render(
      <>
        <StatefulMulti initial={['cai']} />
        <p>Elsewhere</p>
      </>,
    );
    await user.click(screen.getByRole('button', { name: 'Owners' }));
    await user.click(screen.getByRole('option', { name: 'Ana Lima Sales' }));
    expect(screen.getByRole('option', { name: 'Ana Lima Sales' })).toHaveAttribute(
      'aria-selected',
      'true',
    );
    expect(screen.getByText('2 selected')).toBeInTheDocument();

    await user.click(screen.getByRole('option', { name: 'Cai Wu Sales' }));
    expect(screen.getByText('1 selected')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Remove Ana Lima' }));
    expect(screen.queryByText(/selected$/)).not.toBeInTheDocument();

    await user.click(screen.getByRole('option', { name: 'Ben Ode Support' }));
    await user.click(screen.getByRole('option', { name: 'Eli Moss' }));
    await user.click(screen.getByRole('button', { name: 'Clear' }));
    expect(screen.getByText('Select…')).toBeInTheDocument();
    expect(screen.getByRole('listbox')).toBeInTheDocument();

    await user.click(screen.getByText('Elsewhere'));
    expect(screen.queryByRole('listbox')).not.toBeInTheDocument();
  });

  it('is named by the form row around it', async () => {
    const user = userEvent.setup();
    render(
      <FormRow label="Account owners">
        <MultiSelect options={owners} value={[]} onChange={vi.fn()} />
      </FormRow>,
    );
    await user.click(screen.getByRole('button', { name: 'Account owners' }));
    expect(screen.getByRole('listbox')).toBeInTheDocument();
  });
});

describe('SingleSelect', () => {
  it('closes and clears the search on a choice, and ticks the chosen option', async () => {
    const user = userEvent.setup();
    render(<StatefulSingle />);
    await user.click(screen.getByRole('button', { name: 'Owner: Select…' }));
    await user.type(screen.getByRole('searchbox', { name: 'Search' }), 'cai');
    await user.click(screen.getByRole('option', { name: 'Cai Wu Sales' }));
    expect(screen.queryByRole('listbox')).not.toBeInTheDocument();

    await user.click(screen.getByRole('button', { name: 'Owner: Cai Wu' }));
    expect(screen.getByRole('searchbox', { name: 'Search' })).toHaveValue('');
    expect(screen.getAllByRole('option')).toHaveLength(owners.length);
    const chosen = screen.getAllByRole('option', { selected: true });
    expect(chosen.map((o) => o.textContent)).toEqual(['Cai Wu Sales']);
    expect(chosen[0]?.querySelector('svg')).not.toBeNull();

    await user.click(screen.getByText('Outside'));
    expect(screen.queryByRole('listbox')).not.toBeInTheDocument();
  });

  it('offers a clear cross only when asked and a value is set', async () => {
    const user = userEvent.setup();
    const { unmount } = render(<StatefulSingle />);
    await user.click(screen.getByRole('button', { name: 'Owner: Select…' }));
    await user.click(screen.getByRole('option', { name: 'Eli Moss' }));
    expect(screen.queryByRole('button', { name: 'Clear selection' })).not.toBeInTheDocument();
    unmount();

    render(<StatefulSingle clearable />);
    expect(screen.queryByRole('button', { name: 'Clear selection' })).not.toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Owner: Select…' }));
    await user.click(screen.getByRole('option', { name: 'Eli Moss' }));
    await user.click(screen.getByRole('button', { name: 'Clear selection' }));
    expect(screen.getByRole('button', { name: 'Owner: Select…' })).toBeInTheDocument();
  });
});
