import { act, render, screen } from '@testing-library/react';
import { userEvent } from '@testing-library/user-event';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router-dom';
import { beforeEach, describe, expect, it } from 'vitest';

import { resetClientState, signIn } from '../../test/fake-api';
import { useSessionStore } from '../session/session-store';
import { NoAccess } from './no-access';
import { RequirePerm } from './require-perm';
import { useAllowedSections } from './section-access';

beforeEach(() => {
  resetClientState();
});

describe('RequirePerm', () => {
  it.each([
    ['a user with the code sees the action', { permissions: ['BOARD_EDIT'] }, 'Edit board'],
    ['a user without it sees the fallback', { permissions: ['BOARD_CREATE'] }, 'Read only'],
    [
      'a view-only seat sees the fallback',
      { permissions: ['BOARD_EDIT'], license: 'VIEW_ONLY' },
      'Read only',
    ],
  ])('%s', (_, fields, shown) => {
    signIn(fields);
    render(
      <RequirePerm perm="BOARD_EDIT" fallback={<span>Read only</span>}>
        <button type="button">Edit board</button>
      </RequirePerm>,
    );
    expect(screen.getByText(shown)).toBeInTheDocument();
  });

  it('shows nothing by default and follows a change of user', () => {
    signIn({ permissions: ['EMAIL_SEND'] });
    const { container } = render(
      <RequirePerm perm="BOARD_EDIT">
        <button type="button">Edit board</button>
      </RequirePerm>,
    );
    expect(container).toBeEmptyDOMElement();
    act(() => {
      signIn({ id: 8, permissions: ['BOARD_EDIT'] });
    });
    expect(screen.getByRole('button', { name: 'Edit board' })).toBeInTheDocument();
    act(() => {
      useSessionStore.getState().logout();
    });
    expect(container).toBeEmptyDOMElement();
  });
});

function Where() {
  return <p>At {useLocation().pathname}</p>;
}

describe('NoAccess', () => {
  it('explains the refusal and offers the alternatives', async () => {
    const user = userEvent.setup();
    render(
      <MemoryRouter initialEntries={['/foundry/timeseries']}>
        <Routes>
          <Route
            path="/foundry/timeseries"
            element={
              <NoAccess
                what="Foundry · timeseries"
                alternatives={[
                  { label: 'Entities', to: '/foundry/entities' },
                  { label: 'Jobs', to: '/foundry/jobs' },
                ]}
              />
            }
          />
          <Route path="*" element={<Where />} />
        </Routes>
      </MemoryRouter>,
    );

    expect(
      screen.getByRole('heading', { name: "You don't have access to Foundry · timeseries" }),
    ).toBeInTheDocument();
    expect(
      screen.getByText(
        "Your roles don't include this area. An admin can grant it in Manage → Users → Manage Permissions; changes apply the next time you sign in.",
      ),
    ).toBeInTheDocument();
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(['Entities', 'Jobs']);

    await user.click(screen.getByRole('button', { name: 'Jobs' }));
    expect(screen.getByText('At /foundry/jobs')).toBeInTheDocument();
  });
});

const ITEMS = [
  { id: 'entities', label: 'Entities' },
  { id: 'timeseries', label: 'Time series' },
];

function Tabs() {
  const allowed = useAllowedSections('foundry', ITEMS);
  return (
    <ul>
      {allowed.map((item) => (
        <li key={item.id}>{item.label}</li>
      ))}
    </ul>
  );
}

describe('allowed sections', () => {
  it('are worked out again when the user changes', () => {
    signIn({ access_map: { foundry: { entity: true, files: false } } });
    render(<Tabs />);
    expect(screen.getAllByRole('listitem').map((li) => li.textContent)).toEqual(['Entities']);
    act(() => {
      signIn({ id: 8, access_map: {} });
    });
    expect(screen.getAllByRole('listitem').map((li) => li.textContent)).toEqual([
      'Entities',
      'Time series',
    ]);
  });
});
