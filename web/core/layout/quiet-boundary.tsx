import { Component, type ReactNode } from 'react';

interface State {
  failed: boolean;
}

/**
 * Around the layout's invisible helpers: one that cannot load or breaks leaves nothing on screen and
 * takes nothing else down with it.
 */
export class QuietBoundary extends Component<{ name: string; children: ReactNode }, State> {
  override state: State = { failed: false };

  static getDerivedStateFromError(): State {
    return { failed: true };
  }

  override componentDidCatch(error: unknown): void {
    console.error(`${this.props.name} stopped:`, error);
  }

  override render(): ReactNode {
    return this.state.failed ? null : this.props.children;
  }
}
