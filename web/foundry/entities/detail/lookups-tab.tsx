import { Link } from 'react-router-dom';

import { RequirePerm } from '../../../core/permissions/require-perm';

/**
 * The lookups from this entity. The server does not list them yet, so there is nothing to show but
 * the way to make the first one.
 */
export function LookupsTab({ entityId }: { entityId: string }) {
  return (
    <div className="vl-box vl-box--empty">
      <p className="vl-box__message">
        No lookups yet. Link this entity to another one to enrich cards and 360 views.
      </p>
      <RequirePerm perm="ENTITY_CREATE">
        <div className="vl-box__action">
          <Link
            className="vl-button vl-button--primary vl-button--md"
            to={`/foundry/entities/lookup/new?source=${encodeURIComponent(entityId)}`}
          >
            Add Lookup
          </Link>
        </div>
      </RequirePerm>
    </div>
  );
}
