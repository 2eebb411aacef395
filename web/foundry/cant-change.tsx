import { Link } from 'react-router-dom';

import { EmptyState } from '../core/ui/boxes';

export interface CantChangeProps {
  /** What the user may not change, as in "You can't change this <what>". */
  what: string;
  /** The permission code the role lacks. */
  code: string;
  /** Where "Back" goes: the list of such objects. */
  back: string;
}

/** What a user without the right to create or edit sees instead of a wizard. */
export function CantChange({ what, code, back }: CantChangeProps) {
  return (
    <EmptyState
      title={`You can't change this ${what}`}
      message={`Your role doesn't allow this (${code}). Ask an admin to grant it in Manage → Users → Manage Permissions.`}
      action={
        <Link className="vl-button vl-button--default vl-button--md" to={back}>
          Back
        </Link>
      }
    />
  );
}
