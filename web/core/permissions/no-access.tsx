import { useId } from 'react';
import { useNavigate } from 'react-router-dom';

import './no-access.css';

export interface NoAccessAlternative {
  label: string;
  to: string;
}

export interface NoAccessProps {
  /** What was refused, for example "Foundry · timeseries". */
  what: string;
  /** Places the user may go instead. */
  alternatives?: readonly NoAccessAlternative[];
}

export function NoAccess({ what, alternatives = [] }: NoAccessProps) {
  const navigate = useNavigate();
  const headingId = useId();
  return (
    <section className="no-access" aria-labelledby={headingId}>
      <h2 id={headingId}>You don't have access to {what}</h2>
      <p>
        Your roles don't include this area. An admin can grant it in Manage → Users → Manage
        Permissions; changes apply the next time you sign in.
      </p>
      {alternatives.length > 0 && (
        <div className="no-access-alternatives">
          {alternatives.map((alternative) => (
            <button
              key={alternative.to}
              type="button"
              onClick={() => {
                navigate(alternative.to);
              }}
            >
              {alternative.label}
            </button>
          ))}
        </div>
      )}
    </section>
  );
}
