/** Series colours of every chart, in the order series take them. */
export const CHART_PALETTE = [
  '#3e5188',
  '#09b29c',
  '#f5b74b',
  '#ef6647',
  '#2a9cda',
  '#394ee8',
  '#f673a8',
  '#8e6bd1',
  '#6dbb4f',
  '#9aa5b8',
] as const;

/** The colour of the series at `index`; the palette repeats past its end. */
export function paletteColor(index: number): string {
  const size = CHART_PALETTE.length;
  return CHART_PALETTE[((index % size) + size) % size] ?? CHART_PALETTE[0];
}
