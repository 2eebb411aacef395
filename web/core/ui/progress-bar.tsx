import './display.css';

export interface ProgressBarProps {
  /** Percent done; anything outside 0 to 100 is drawn at the nearer end. */
  value: number;
  'aria-label'?: string;
  tone?: 'accent' | 'success' | 'warning' | 'danger';
}

export function ProgressBar({ value, tone = 'accent', 'aria-label': ariaLabel }: ProgressBarProps) {
  const percent = Number.isFinite(value) ? Math.min(100, Math.max(0, value)) : 0;
  return (
    <div
      className="vl-progress"
      role="progressbar"
      aria-label={ariaLabel}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={percent}
    >
      <div
        className={`vl-progress__fill vl-progress__fill--${tone}`}
        style={{ width: `${percent}%` }}
      />
    </div>
  );
}
