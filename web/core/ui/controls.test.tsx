import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';

import { Checkbox } from './checkbox';
import { DropdownMenu, type MenuEntry } from './dropdown-menu';
import { SearchBox } from './search-box';
import { SegmentedControl } from './segmented-control';
import { Switch } from './switch';
import { Tabs } from './tabs';

describe('SearchBox', () => {
  function StatefulSearch() {
    const [value, setValue] = useState('');
    return <SearchBox value={value} onChange={setValue} />;
  }

  it('offers "Clear" only while there is text', async () => {
    const user = userEvent.setup();
    render(<StatefulSearch />);
    const box = screen.getByRole('searchbox', { name: 'Search' });
    expect(box).toHaveAttribute('placeholder', 'Search');
    expect(screen.queryByRole('button', { name: 'Clear' })).not.toBeInTheDocument();

    await user.type(box, 'acme');
    await user.click(screen.getByRole('button', { name: 'Clear' }));
    expect(box).toHaveValue('');
    expect(screen.queryByRole('button', { name: 'Clear' })).not.toBeInTheDocument();
  });
});

describe('Switch, Checkbox, Tabs and SegmentedControl', () => {
  it('switch reports the flipped state', async () => {
    const user = userEvent.setup();
    const onChange = vi.fn();
    render(<Switch checked={false} onChange={onChange} label="E-mail alerts" />);
    const toggle = screen.getByRole('switch', { name: 'E-mail alerts' });
    expect(toggle).not.toBeChecked();
    await user.click(toggle);
    expect(onChange).toHaveBeenCalledWith(true);
  });

  it('checkbox shows the indeterminate state', () => {
    const { rerender } = render(
      <Checkbox checked={false} indeterminate onChange={vi.fn()} label="Select all" />,
    );
    expect(screen.getByRole('checkbox', { name: 'Select all' })).toBePartiallyChecked();
    rerender(<Checkbox checked indeterminate={false} onChange={vi.fn()} label="Select all" />);
    expect(screen.getByRole('checkbox', { name: 'Select all' })).toBeChecked();
  });

  it('tabs show counts and select by click and arrow keys', async () => {
    const user = userEvent.setup();
    function StatefulTabs() {
      const [tab, setTab] = useState('open');
      return (
        <Tabs
          aria-label="Tasks"
          value={tab}
          onChange={setTab}
          items={[
            { value: 'open', label: 'Open', count: 4 },
            { value: 'done', label: 'Done' },
          ]}
        />
      );
    }
    render(<StatefulTabs />);
    expect(screen.getByRole('tab', { selected: true })).toHaveTextContent('Open4');
    await user.click(screen.getByRole('tab', { name: 'Done' }));
    expect(screen.getByRole('tab', { selected: true })).toHaveTextContent('Done');
    await user.keyboard('{ArrowRight}');
    expect(screen.getByRole('tab', { selected: true })).toHaveTextContent('Open4');
    expect(screen.getByRole('tab', { selected: true })).toHaveFocus();
  });

  it('segmented control checks the chosen segment', async () => {
    const user = userEvent.setup();
    const onChange = vi.fn();
    render(
      <SegmentedControl
        aria-label="KPI view"
        value="table"
        onChange={onChange}
        options={[
          { value: 'table', label: 'Table' },
          { value: 'trend', label: 'Trend' },
        ]}
      />,
    );
    expect(screen.getByRole('radio', { name: 'Table' })).toBeChecked();
    await user.click(screen.getByRole('radio', { name: 'Trend' }));
    expect(onChange).toHaveBeenCalledWith('trend');
  });
});

describe('DropdownMenu', () => {
  function renderMenu() {
    const rename = vi.fn();
    const remove = vi.fn();
    const toCsv = vi.fn();
    const items: MenuEntry[] = [
      { label: 'Rename', onSelect: rename },
      { label: 'Duplicate', disabled: true, onSelect: vi.fn() },
      { label: 'Export', items: [{ label: 'CSV', onSelect: toCsv }, { label: 'PDF' }] },
      { separator: true },
      { label: 'Delete', danger: true, onSelect: remove },
    ];
    render(
      <>
        <DropdownMenu trigger="⋯" label="Board actions" items={items} />
        <p>Page</p>
      </>,
    );
    return { rename, remove, toCsv };
  }

  const trigger = () => screen.getByRole('button', { name: 'Board actions' });

  it('closes after an item is chosen and on an outside press; disabled items do nothing', async () => {
    const user = userEvent.setup();
    const { rename } = renderMenu();
    await user.click(trigger());
    expect(trigger()).toHaveAttribute('aria-expanded', 'true');
    expect(screen.getByRole('menu', { name: 'Board actions' })).toHaveClass('vl-menu--right');
    expect(screen.getAllByRole('separator')).toHaveLength(1);
    expect(screen.getByRole('menuitem', { name: 'Delete' })).toHaveClass('is-danger');

    await user.click(screen.getByRole('menuitem', { name: 'Duplicate' }));
    expect(screen.getByRole('menu')).toBeInTheDocument();

    await user.click(screen.getByRole('menuitem', { name: 'Rename' }));
    expect(rename).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('menu')).not.toBeInTheDocument();

    await user.click(trigger());
    await user.click(screen.getByText('Page'));
    expect(screen.queryByRole('menu')).not.toBeInTheDocument();
  });

  it('opens a sub-menu on hover or click and closes everything after its item', async () => {
    const user = userEvent.setup();
    const { toCsv } = renderMenu();
    await user.click(trigger());
    await user.hover(screen.getByRole('menuitem', { name: 'Export' }));
    expect(screen.getByRole('menu', { name: 'Export' })).toBeInTheDocument();
    await user.hover(screen.getByRole('menuitem', { name: 'Rename' }));
    expect(screen.queryByRole('menu', { name: 'Export' })).not.toBeInTheDocument();

    await user.click(screen.getByRole('menuitem', { name: 'Export' }));
    await user.click(screen.getByRole('menuitem', { name: 'CSV' }));
    expect(toCsv).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('menu')).not.toBeInTheDocument();
  });
});
