// Where the relationship map puts an entity's relatives: parents in columns to the left, children and
// time series to the right, each column centred, edges as curves from parent to child.
import type { HierarchyEdge, HierarchyMap, HierarchyNode } from '../../api/hierarchy';

export const NODE_WIDTH = 190;
export const NODE_HEIGHT = 46;
const NODE_GAP = 14;
const COLUMN_GAP = 80;
const ROW_PITCH = NODE_HEIGHT + NODE_GAP;
const COLUMN_PITCH = NODE_WIDTH + COLUMN_GAP;
/** How many lookups away a relative may be and still be drawn. */
const MAX_STEPS = 3;

export interface PlacedNode {
  node: HierarchyNode;
  level: number;
  x: number;
  y: number;
}

export interface PlacedEdge {
  edge: HierarchyEdge;
  /** An SVG path: a cubic curve from the parent's right middle to the child's left middle. */
  path: string;
  label: string;
  labelX: number;
  labelY: number;
}

export interface MapLayout {
  width: number;
  height: number;
  nodes: PlacedNode[];
  edges: PlacedEdge[];
}

/**
 * The level of each relative: 0 for the entity, -1 to -3 for parents found walking up the edges,
 * 1 to 3 for children found walking down. A node keeps the first level it is reached at, in the
 * order the walks reach it.
 */
export function mapLevels(entityId: string, map: HierarchyMap): Map<string, number> {
  const known = new Set(map.nodes.map((node) => node.id));
  const levels = new Map<string, number>();
  if (!known.has(entityId)) return levels;
  levels.set(entityId, 0);
  const walk = (direction: 1 | -1) => {
    let frontier = [entityId];
    for (let step = 1; step <= MAX_STEPS && frontier.length > 0; step += 1) {
      const next: string[] = [];
      for (const id of frontier) {
        for (const edge of map.edges) {
          const from = direction === 1 ? edge.parent : edge.child;
          const to = direction === 1 ? edge.child : edge.parent;
          if (from !== id || levels.has(to) || !known.has(to)) continue;
          levels.set(to, step * direction);
          next.push(to);
        }
      }
      frontier = next;
    }
  };
  walk(-1);
  walk(1);
  return levels;
}

/** A name longer than 26 characters, cut to 25 and "…". */
export function shortName(name: string): string {
  return name.length > 26 ? `${name.slice(0, 25)}…` : name;
}

export function layoutMap(entityId: string, map: HierarchyMap): MapLayout {
  const levels = mapLevels(entityId, map);
  const byId = new Map(map.nodes.map((node) => [node.id, node]));
  const columns = new Map<number, HierarchyNode[]>();
  for (const [id, level] of levels) {
    const node = byId.get(id);
    if (node === undefined) continue;
    columns.set(level, [...(columns.get(level) ?? []), node]);
  }
  const used = [...columns.keys()].sort((a, b) => a - b);
  const first = used[0] ?? 0;
  const tallest = Math.max(0, ...[...columns.values()].map((column) => column.length));
  const height = tallest * ROW_PITCH + 10;

  const placed = new Map<string, PlacedNode>();
  for (const level of used) {
    const column = columns.get(level) ?? [];
    const top = (height - (column.length * ROW_PITCH - NODE_GAP)) / 2;
    column.forEach((node, index) => {
      placed.set(node.id, {
        node,
        level,
        x: (level - first) * COLUMN_PITCH,
        y: top + index * ROW_PITCH,
      });
    });
  }

  const edges = map.edges.flatMap((edge): PlacedEdge[] => {
    const parent = placed.get(edge.parent);
    const child = placed.get(edge.child);
    // Only edges that run left to right are drawn: none back towards the entity's own side.
    if (parent === undefined || child === undefined || parent.level >= child.level) return [];
    const x1 = parent.x + NODE_WIDTH;
    const y1 = parent.y + NODE_HEIGHT / 2;
    const x2 = child.x;
    const y2 = child.y + NODE_HEIGHT / 2;
    const bend = (x2 - x1) / 2;
    return [
      {
        edge,
        path: `M ${x1} ${y1} C ${x1 + bend} ${y1}, ${x2 - bend} ${y2}, ${x2} ${y2}`,
        label: edge.inherit_owner ? `${edge.child_key} · owner ↓` : edge.child_key,
        labelX: (x1 + x2) / 2,
        labelY: (y1 + y2) / 2,
      },
    ];
  });

  return {
    width: used.length === 0 ? 0 : (used.length - 1) * COLUMN_PITCH + NODE_WIDTH,
    height,
    nodes: [...placed.values()],
    edges,
  };
}
