import { TriangleAlert } from 'lucide-react';
import { Component, type ReactNode } from 'react';

import { Button } from '../ui/button';
import { errorMessage } from '../ui/boxes';
import { forgetFailedLoads } from './lazy-screen';

import '../ui/boxes.css';

export interface ScreenErrorBoundaryProps {
  /** A failure is forgotten when this changes: the layout passes the address path and query. */
  resetKey: string;
  children: ReactNode;
}

interface State {
  error: unknown;
  failed: boolean;
  /** The reset key of the screen now drawn. */
  shownKey: string | null;
}

/**
 * Keeps a screen that fails while drawing, or a module that fails to load, from taking the whole
 * window with it: the rail, top bar and footer around it stay usable.
 */
export class ScreenErrorBoundary extends Component<ScreenErrorBoundaryProps, State> {
  override state: State = { error: null, failed: false, shownKey: null };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { error, failed: true };
  }

  // The failure belongs to the address it happened at: going elsewhere draws the new screen.
  static getDerivedStateFromProps(
    props: ScreenErrorBoundaryProps,
    state: State,
  ): Partial<State> | null {
    if (state.shownKey === props.resetKey) return null;
    if (state.failed) forgetFailedLoads();
    return { shownKey: props.resetKey, error: null, failed: false };
  }

  override componentDidCatch(error: unknown): void {
    console.error('Page crashed:', error);
  }

  private readonly retry = (): void => {
    forgetFailedLoads();
    this.setState({ error: null, failed: false });
  };

  override render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="vl-box vl-box--error screen-problem" role="alert">
        <span className="vl-box__icon" aria-hidden="true">
          <TriangleAlert size={28} />
        </span>
        <p className="vl-box__title">This page ran into a problem</p>
        <p className="vl-box__message">
          Something went wrong while showing this screen. The rest of Vantlock still works.
        </p>
        <p className="screen-problem__detail">{errorMessage(this.state.error)}</p>
        <div className="vl-box__action">
          <Button onClick={this.retry}>Try again</Button>
        </div>
      </div>
    );
  }
}
