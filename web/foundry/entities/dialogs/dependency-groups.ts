import type { EntityDependencies } from '../../api/entities';

/** The dependency kind under which time series are listed. */
export const TIME_SERIES_KIND = 'foundry';

export interface DependencyGroup {
  kind: string;
  /** "Time series", or the kind with its underscores as spaces. */
  title: string;
  /** What depends, each named once. */
  names: string[];
}

function kindTitle(kind: string): string {
  return kind === TIME_SERIES_KIND ? 'Time series' : kind.replaceAll('_', ' ');
}

/**
 * The kinds that still name something once hidden time series (the entity's own snapshot history and
 * the like) are left out and every name is kept once.
 */
export function dependencyGroups(dependencies: EntityDependencies): DependencyGroup[] {
  const groups: DependencyGroup[] = [];
  for (const [kind, items] of Object.entries(dependencies)) {
    const names = new Set<string>();
    for (const item of Array.isArray(items) ? items : []) {
      if (kind === TIME_SERIES_KIND && item.hidden === true) continue;
      const name = item.name ?? item.id;
      if (name !== undefined && name !== '') names.add(name);
    }
    if (names.size > 0) groups.push({ kind, title: kindTitle(kind), names: [...names] });
  }
  return groups;
}
