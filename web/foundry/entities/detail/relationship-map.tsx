import { useNavigate } from 'react-router-dom';

import { formatCount } from '../../../core/format/number';
import type { HierarchyMap, HierarchyNode } from '../../api/hierarchy';
import { NODE_HEIGHT, NODE_WIDTH, layoutMap, shortName, type PlacedNode } from './map-layout';

/** The entity type of an entity, or the category of a time series, in lower case. */
function nodeKind(node: HierarchyNode): string {
  const text = node.kind === 'entity' ? node.entity_type : node.category;
  return (text ?? '').toLowerCase();
}

function nodeAddress(node: HierarchyNode): string {
  const id = encodeURIComponent(node.id);
  return node.kind === 'entity' ? `/foundry/entities/${id}` : `/foundry/timeseries/${id}`;
}

function NodeBox({ placed, own }: { placed: PlacedNode; own: boolean }) {
  const navigate = useNavigate();
  const { node, x, y } = placed;
  const content = (
    <>
      <rect width={NODE_WIDTH} height={NODE_HEIGHT} rx={8} className="hierarchy-map__box" />
      <text x={10} y={18} className="hierarchy-map__name">
        {shortName(node.name)}
      </text>
      <text x={10} y={36} className="hierarchy-map__meta">
        {`${nodeKind(node)} · ${formatCount(node.rows)} rows`}
      </text>
    </>
  );
  if (own) {
    return (
      <g
        transform={`translate(${x} ${y})`}
        className="hierarchy-map__node is-own"
        aria-label={node.name}
      >
        {content}
      </g>
    );
  }
  const open = () => {
    navigate(nodeAddress(node));
  };
  return (
    <g
      transform={`translate(${x} ${y})`}
      className="hierarchy-map__node"
      role="link"
      tabIndex={0}
      aria-label={node.name}
      onClick={open}
      onKeyDown={(event) => {
        if (event.key === 'Enter') open();
      }}
    >
      {content}
    </g>
  );
}

/** The entity among its parents (left) and children (right), up to three lookups away. */
export function RelationshipMap({ entityId, map }: { entityId: string; map: HierarchyMap }) {
  const layout = layoutMap(entityId, map);
  if (layout.nodes.length < 2) {
    return (
      <p className="entity-detail__quiet">
        This object has no lookups yet. Add one to link parent and child objects.
      </p>
    );
  }
  return (
    <div className="hierarchy-map">
      <svg
        width={layout.width}
        height={layout.height}
        viewBox={`0 0 ${layout.width} ${layout.height}`}
        role="group"
        aria-label="Relationship map"
      >
        {layout.edges.map((placed) => (
          <path key={placed.edge.id} d={placed.path} className="hierarchy-map__edge" />
        ))}
        {layout.nodes.map((placed) => (
          <NodeBox key={placed.node.id} placed={placed} own={placed.node.id === entityId} />
        ))}
        {/* Labels go over the boxes, so a long key stays readable where it overlaps one. */}
        {layout.edges.map((placed) => (
          <text
            key={placed.edge.id}
            x={placed.labelX}
            y={placed.labelY - 5}
            textAnchor="middle"
            className="hierarchy-map__label"
          >
            {placed.label}
          </text>
        ))}
      </svg>
    </div>
  );
}
