import { describe, expect, it } from 'vitest';

import { formatCompact, formatCurrency, formatMoney, formatPercent } from './number';

// Expectations assume the en-US locale the test machines run with.
describe('formatCompact', () => {
  it.each([
    [null, '—'],
    [undefined, '—'],
    ['', '—'],
    ['   ', '—'],
    [Number.NaN, '—'],
    ['n/a', 'n/a'],
    ['12abc', '12abc'],
    [0, '0'],
    [42, '42'],
    [1234.567, '1,234.57'],
    [9999.994, '9,999.99'],
    [-9999, '-9,999'],
    [10000, '10K'],
    [12345, '12.3K'],
    [-12345, '-12.3K'],
    [999949, '999.9K'],
    [1000000, '1M'],
    [1500000, '1.5M'],
    [1234567, '1.23M'],
    [-2000000, '-2M'],
    [1000000000, '1B'],
    [2345678901, '2.35B'],
    ['12345', '12.3K'],
    [' 42.5 ', '42.5'],
  ])('%j → %s', (value, expected) => {
    expect(formatCompact(value)).toBe(expected);
  });
});

describe('formatPercent', () => {
  it.each([
    [null, '—'],
    ['', '—'],
    [12.345, '12.3%'],
    [12, '12%'],
    [0.05, '0.1%'],
    [-3.25, '-3.3%'],
    ['45.67%', '45.7%'],
    ['45%', '45%'],
    ['high', 'high'],
    [15000, '15K%'],
  ])('%j → %s', (value, expected) => {
    expect(formatPercent(value)).toBe(expected);
  });
});

describe('formatCurrency and formatMoney', () => {
  it.each([
    [null, '—', '—'],
    ['', '—', '—'],
    [0, '$0', '$0'],
    [1234.5, '$1,235', '$1,234.5'],
    [9999.999, '$10,000', '$10,000'],
    [12345, '$12,345', '$12.3K'],
    [1250000, '$1,250,000', '$1.25M'],
    ['3000000000', '$3,000,000,000', '$3B'],
    ['tbd', 'tbd', 'tbd'],
  ])('%j → currency %s, money %s', (value, currency, money) => {
    expect(formatCurrency(value)).toBe(currency);
    expect(formatMoney(value)).toBe(money);
  });

  it('formats another currency on request', () => {
    expect(formatCurrency(1234, 'EUR')).toBe('€1,234');
  });
});
