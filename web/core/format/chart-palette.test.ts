import { describe, expect, it } from 'vitest';

import { paletteColor } from './chart-palette';

describe('paletteColor', () => {
  it.each([
    [0, '#3e5188'],
    [9, '#9aa5b8'],
    [10, '#3e5188'],
    [13, '#ef6647'],
    [-1, '#9aa5b8'],
  ])('series %i takes %s', (index, colour) => {
    expect(paletteColor(index)).toBe(colour);
  });
});
