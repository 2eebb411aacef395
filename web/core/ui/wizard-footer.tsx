import { type ReactNode } from 'react';

import { Button } from './button';

import './form.css';

export interface WizardFooterProps {
  /** Without it "Back" shows disabled, as on the first step. */
  onBack?: () => void;
  onNext: () => void;
  nextLabel?: string;
  loading?: boolean;
  nextDisabled?: boolean;
  /** Extra controls on the left. */
  extra?: ReactNode;
}

export function WizardFooter({
  onBack,
  onNext,
  nextLabel = 'Next',
  loading = false,
  nextDisabled = false,
  extra,
}: WizardFooterProps) {
  return (
    <div className="vl-wizard-footer">
      <div className="vl-wizard-footer__extra">{extra}</div>
      <Button variant="ghost" disabled={onBack === undefined} onClick={onBack}>
        Back
      </Button>
      <Button variant="primary" loading={loading} disabled={nextDisabled} onClick={onNext}>
        {nextLabel}
      </Button>
    </div>
  );
}
