import { describe, expect, it } from 'vitest';

import { intervalText, nextRunText } from './schedule-texts';

describe('schedule texts', () => {
  it.each([
    [86_400, 'Daily'],
    [604_800, 'Weekly'],
    [1_209_600, 'Every 14 days'],
    [172_800, 'Every 2 days'],
    [3600, 'Hourly'],
    [7200, 'Every 2 h'],
    [90_000, 'Every 25 h'],
    [60, 'Every minute'],
    [300, 'Every 5 min'],
    [90, 'Every 90s'],
    [0, '—'],
  ])('every %i seconds reads %s', (seconds, text) => {
    expect(intervalText(seconds)).toBe(text);
  });

  const NOW = new Date(2024, 5, 10, 14, 0);
  const after = (seconds: number) => new Date(NOW.getTime() + seconds * 1000);

  it.each([
    [-600, 'Due now'],
    [30, 'Due now'],
    [45, 'in 1 min'],
    [31, 'in 1 min'],
    [20 * 60, 'in 20 min'],
    [36 * 3600, 'in 36 h'],
    [3 * 86_400, 'in 3 days'],
  ])('a run %i seconds away reads %s', (seconds, text) => {
    expect(nextRunText(after(seconds), NOW)).toBe(text);
  });
});
