import { render, renderHook, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import { usePageTitle, usePageTitleStore, useShownHeading } from './page-title';

function Screen({ title, crumbs }: { title: string; crumbs?: (string | null | undefined)[] }) {
  usePageTitle(title, crumbs);
  return null;
}

function Shown({ path }: { path: string }) {
  const heading = useShownHeading(path);
  return <p>{`${heading.title} | ${heading.crumbs.join(' / ')}`}</p>;
}

afterEach(() => {
  usePageTitleStore.setState({ title: null, crumbs: null });
});

describe('usePageTitle', () => {
  it('holds the title while the screen is shown, drops empty crumbs and clears on leaving', () => {
    const { rerender, unmount } = render(
      <>
        <Screen title="Board" crumbs={['Insights', '', null, 'Boards', undefined, 'q3 review']} />
        <Shown path="/insights/boards/42" />
      </>,
    );
    expect(screen.getByText('Board | Insights / Boards / q3 review')).toBeInTheDocument();

    rerender(
      <>
        <Screen title="Board" crumbs={['Insights', 'Boards', 'renamed']} />
        <Shown path="/insights/boards/42" />
      </>,
    );
    expect(screen.getByText('Board | Insights / Boards / renamed')).toBeInTheDocument();

    unmount();
    expect(usePageTitleStore.getState()).toMatchObject({ title: null, crumbs: null });
  });

  it('falls back to the address once the screen has gone', () => {
    const { rerender } = render(
      <>
        <Screen title="Scorecard" />
        <Shown path="/modeler/scorecard" />
      </>,
    );
    expect(screen.getByText('Scorecard |')).toBeInTheDocument();
    rerender(<Shown path="/modeler/scorecard" />);
    expect(screen.getByText('Scorecard | Modeller / Scorecard / List')).toBeInTheDocument();
  });

  it('hands over cleanly from one screen to the next', () => {
    const { rerender } = renderHook(
      ({ title }) => {
        usePageTitle(title, ['Foundry']);
      },
      { initialProps: { title: 'Entity' } },
    );
    rerender({ title: 'Time series' });
    expect(usePageTitleStore.getState()).toMatchObject({
      title: 'Time series',
      crumbs: ['Foundry'],
    });
  });
});
