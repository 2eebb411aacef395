/** Shown wherever a figure or date is missing. */
export const MISSING = '—';

type Figure = number | string | null | undefined;

/** The value as a number, the original text when it is not one, or null when there is nothing. */
function readFigure(value: Figure, stripPercent = false): number | string | null {
  if (value === null || value === undefined) return null;
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  let text = value.trim();
  if (text === '') return null;
  if (stripPercent && text.endsWith('%')) text = text.slice(0, -1).trimEnd();
  const n = Number(text);
  return text !== '' && Number.isFinite(n) ? n : value;
}

/** Fixed decimals with trailing zeros, and then a bare point, removed: 1.50 → "1.5", 2.00 → "2". */
function trimmedFixed(n: number, decimals: number): string {
  const fixed = n.toFixed(decimals);
  return fixed.includes('.') ? fixed.replace(/0+$/, '').replace(/\.$/, '') : fixed;
}

function compactNumber(n: number, maxDecimals: number): string {
  const abs = Math.abs(n);
  if (abs >= 1e9) return `${trimmedFixed(n / 1e9, Math.min(2, maxDecimals))}B`;
  if (abs >= 1e6) return `${trimmedFixed(n / 1e6, Math.min(2, maxDecimals))}M`;
  if (abs >= 1e4) return `${trimmedFixed(n / 1e3, Math.min(1, maxDecimals))}K`;
  return new Intl.NumberFormat(undefined, { maximumFractionDigits: maxDecimals }).format(n);
}

/** 1234 → "1,234", 12345 → "12.3K", 2500000 → "2.5M"; text that is not a number shows as itself. */
export function formatCompact(value: Figure): string {
  const figure = readFigure(value);
  if (figure === null) return MISSING;
  return typeof figure === 'string' ? figure : compactNumber(figure, 2);
}

/** The compact format with at most one decimal and a "%"; "45.67%" as text reads as 45.67. */
export function formatPercent(value: Figure): string {
  const figure = readFigure(value, true);
  if (figure === null) return MISSING;
  return typeof figure === 'string' ? figure : `${compactNumber(figure, 1)}%`;
}

/** Whole units in the locale's currency format: 1234.5 → "$1,235". */
export function formatCurrency(value: Figure, currency = 'USD'): string {
  const figure = readFigure(value);
  if (figure === null) return MISSING;
  if (typeof figure === 'string') return figure;
  return new Intl.NumberFormat(undefined, {
    style: 'currency',
    currency,
    minimumFractionDigits: 0,
    maximumFractionDigits: 0,
  }).format(figure);
}

/** Money as widgets show it, short: 1250000 → "$1.25M". */
export function formatMoney(value: Figure): string {
  const figure = readFigure(value);
  if (figure === null) return MISSING;
  return typeof figure === 'string' ? figure : `$${compactNumber(figure, 2)}`;
}

const grouped = new Intl.NumberFormat(undefined, { maximumFractionDigits: 0 });

/** A count in full with the locale's grouping: 12345 → "12,345". */
export function formatCount(value: number): string {
  return grouped.format(value);
}
