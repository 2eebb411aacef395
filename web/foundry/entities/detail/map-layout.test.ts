import { describe, expect, it } from 'vitest';

import type { HierarchyEdge, HierarchyMap, HierarchyNode } from '../../api/hierarchy';
import { layoutMap, mapLevels, shortName } from './map-layout';

function node(id: string): HierarchyNode {
  return { id, name: id, kind: 'entity', entity_type: 'custom', rows: 1 };
}

/** "parent>child" edges, keyed by the child. */
function edges(...pairs: string[]): HierarchyEdge[] {
  return pairs.map((pair) => {
    const [parent = '', child = ''] = pair.split('>');
    return {
      id: pair,
      parent,
      child,
      kind: 'entity',
      parent_key: 'id',
      child_key: `${parent}_id`,
      inherit_owner: false,
    };
  });
}

function graph(...pairs: string[]): HierarchyMap {
  const ids = new Set(pairs.flatMap((pair) => pair.split('>')));
  return { nodes: [...ids].map(node), edges: edges(...pairs) };
}

describe('the levels of the relationship map', () => {
  it.each([
    {
      name: 'parents up to three lookups up, children up to three down',
      map: graph('p4>p3', 'p3>p2', 'p2>p1', 'p1>e', 'e>c1', 'c1>c2', 'c2>c3', 'c3>c4'),
      levels: { p3: -3, p2: -2, p1: -1, e: 0, c1: 1, c2: 2, c3: 3 },
    },
    {
      // A sibling (another child of the parent) is no relative of the entity.
      name: 'only the lines through the entity',
      map: graph('p>e', 'p>sibling', 'e>c'),
      levels: { p: -1, e: 0, c: 1 },
    },
    {
      // Reached as a parent first, a node stays on the left even when it is also a child.
      name: 'the first level reached, parents first',
      map: graph('a>e', 'e>a', 'e>b'),
      levels: { a: -1, e: 0, b: 1 },
    },
    { name: 'nothing for an entity the map does not hold', map: graph('x>y'), levels: {} },
  ])('$name', ({ map, levels }) => {
    expect(Object.fromEntries(mapLevels('e', map))).toEqual(levels);
  });
});

describe('the drawing', () => {
  it('places columns 270 px apart, each centred, and curves edges from parent to child', () => {
    const layout = layoutMap('e', graph('p>e', 'e>c1', 'e>c2', 'e>c3'));
    expect(layout.nodes.map(({ node: { id }, x, y }) => `${id} ${x},${y}`)).toEqual([
      'p 0,72',
      'e 270,72',
      'c1 540,12',
      'c2 540,72',
      'c3 540,132',
    ]);
    expect([layout.width, layout.height]).toEqual([730, 190]);
    expect(layout.edges.find((edge) => edge.edge.id === 'e>c1')).toMatchObject({
      path: 'M 460 95 C 500 95, 500 35, 540 35',
      label: 'e_id',
      labelX: 500,
      labelY: 65,
    });
  });

  it('draws only edges running left to right and says which pass owners down', () => {
    const map = graph('p>e', 'e>c', 'c>d', 'd>c', 'd>far3', 'far3>far4');
    map.edges = map.edges.map((edge) =>
      edge.id === 'e>c' ? { ...edge, inherit_owner: true } : edge,
    );
    const layout = layoutMap('e', map);
    // far4 is four lookups down; d>c would run back to the left.
    expect(layout.nodes.map((placed) => placed.node.id)).toEqual(['p', 'e', 'c', 'd', 'far3']);
    expect(layout.edges.map((edge) => `${edge.edge.id} ${edge.label}`)).toEqual([
      'p>e p_id',
      'e>c e_id · owner ↓',
      'c>d c_id',
      'd>far3 d_id',
    ]);
  });

  it.each([
    ['Accounts', 'Accounts'],
    ['A name of exactly 26 chars', 'A name of exactly 26 chars'],
    ['A name that runs to 28 chars', 'A name that runs to 28 ch…'],
  ])('shows %s as %s', (name, shown) => {
    expect(shortName(name)).toBe(shown);
  });
});
