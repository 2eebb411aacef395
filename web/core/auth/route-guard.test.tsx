import { screen } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';

import { resetClientState, signIn } from '../../test/fake-api';
import { useSessionStore } from '../session/session-store';
import { RouteGuard } from './route-guard';
import { renderScreen } from './test-kit';

function renderGuarded(path: string) {
  renderScreen(
    '/insights/*',
    <RouteGuard>
      <p>Signed-in screen</p>
    </RouteGuard>,
    { path },
  );
}

beforeEach(() => {
  resetClientState();
});

describe('route guard', () => {
  it.each([
    ['nobody is signed in', () => undefined, '/login by REPLACE from /insights/boards?tab=all'],
    [
      'the session holds a user but no token',
      () => {
        signIn();
        useSessionStore.setState({ access: null });
      },
      '/login by REPLACE from /insights/boards?tab=all',
    ],
    [
      'the password was issued by someone else',
      () => {
        signIn({ must_change_password: true });
      },
      '/set-password by REPLACE from /insights/boards?tab=all',
    ],
  ])('turns the visitor away when %s, keeping the address asked for', (_, arrange, expected) => {
    arrange();
    renderGuarded('/insights/boards?tab=all');
    expect(screen.getByTestId('whereabouts')).toHaveTextContent(expected);
    expect(screen.queryByText('Signed-in screen')).not.toBeInTheDocument();
  });

  it('lets a signed-in user through', () => {
    signIn();
    renderGuarded('/insights/boards');
    expect(screen.getByText('Signed-in screen')).toBeInTheDocument();
  });
});
