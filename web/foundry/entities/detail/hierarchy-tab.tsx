/** The parent and child records of this entity come from its lookups, which are not served yet. */
export function HierarchyTab() {
  return (
    <p className="entity-placeholder">
      The hierarchy arrives with lookups: once this entity links to a parent entity, its records are
      shown here in their tree.
    </p>
  );
}
