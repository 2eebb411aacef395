import { type ReactNode } from 'react';

import './display.css';

export interface StepIndicatorProps {
  steps: readonly ReactNode[];
  /** Index of the current step, from 0. */
  current: number;
  /** When given, the steps before the current one can be clicked to go back to them. */
  onStepClick?: (index: number) => void;
}

export function StepIndicator({ steps, current, onStepClick }: StepIndicatorProps) {
  return (
    <ol className="vl-steps" aria-label="Steps">
      {steps.map((step, index) => {
        const reached = index <= current;
        const content = (
          <>
            <span className="vl-steps__number" aria-hidden="true">
              {index + 1}
            </span>
            <span className="vl-steps__label">{step}</span>
          </>
        );
        return (
          <li
            // Steps have no identity beyond their place in the wizard.
            key={index}
            className={reached ? 'vl-steps__step is-reached' : 'vl-steps__step'}
            aria-current={index === current ? 'step' : undefined}
          >
            {index > 0 && (
              <span
                className={reached ? 'vl-steps__bar is-reached' : 'vl-steps__bar'}
                aria-hidden="true"
              />
            )}
            {onStepClick !== undefined && index < current ? (
              <button
                type="button"
                className="vl-steps__button"
                onClick={() => {
                  onStepClick(index);
                }}
              >
                {content}
              </button>
            ) : (
              content
            )}
          </li>
        );
      })}
    </ol>
  );
}
