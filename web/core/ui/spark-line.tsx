import { formatCompact } from '../format/number';

import './display.css';

const WIDTH = 300;
const MARGIN = 3;

export interface SparkLineProps {
  values: readonly number[];
  /** One per value; shown with it in the point's tooltip. */
  labels?: readonly string[];
  height?: number;
  color?: string;
  fill?: string;
  'aria-label'?: string;
}

/** A small trend line without axes. */
export function SparkLine({
  values,
  labels,
  height = 40,
  color = '#3e5188',
  fill = 'rgba(62, 81, 136, 0.45)',
  'aria-label': ariaLabel,
}: SparkLineProps) {
  if (values.length === 0) {
    return <div className="vl-spark vl-spark--empty" style={{ height }} aria-hidden="true" />;
  }

  // The baseline stays in view: the range starts at 0 unless the values dip below it.
  const low = Math.min(0, ...values);
  const high = Math.max(...values);
  const range = high - low === 0 ? 1 : high - low;
  const innerWidth = WIDTH - 2 * MARGIN;
  const innerHeight = height - 2 * MARGIN;
  const points = values.map((value, index) => ({
    x: values.length === 1 ? WIDTH / 2 : MARGIN + (index * innerWidth) / (values.length - 1),
    y: MARGIN + ((high - value) / range) * innerHeight,
    value,
    label: labels?.[index],
  }));
  const line = points.map((p, i) => `${i === 0 ? 'M' : 'L'}${p.x},${p.y}`).join(' ');
  const bottom = height - MARGIN;
  const first = points[0];
  const last = points.at(-1);
  const area =
    first === undefined || last === undefined
      ? ''
      : `${line} L${last.x},${bottom} L${first.x},${bottom} Z`;

  return (
    <svg
      className="vl-spark"
      viewBox={`0 0 ${WIDTH} ${height}`}
      preserveAspectRatio="none"
      width="100%"
      height={height}
      role="img"
      aria-label={ariaLabel}
      aria-hidden={ariaLabel === undefined || undefined}
    >
      <path d={area} fill={fill} stroke="none" />
      <path
        d={line}
        fill="none"
        stroke={color}
        strokeWidth={1.6}
        vectorEffect="non-scaling-stroke"
        strokeLinejoin="round"
      />
      {points.map((p, index) => (
        // Points are positional.
        <circle key={index} cx={p.x} cy={p.y} r={2.2} fill={color}>
          <title>
            {p.label === undefined
              ? formatCompact(p.value)
              : `${p.label}: ${formatCompact(p.value)}`}
          </title>
        </circle>
      ))}
    </svg>
  );
}
