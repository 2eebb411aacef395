import '../entity-screens.css';

/** The first `limit` names as chips, and how many more there are. */
export function DependencyChips({ names, limit }: { names: readonly string[]; limit: number }) {
  const hidden = names.length - limit;
  return (
    <ul className="entity-chips">
      {names.slice(0, limit).map((name) => (
        <li key={name} className="entity-chip">
          {name}
        </li>
      ))}
      {hidden > 0 && <li className="entity-chip entity-chip--more">{`+${hidden} more`}</li>}
    </ul>
  );
}
