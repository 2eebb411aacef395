import { describe, expect, it } from 'vitest';

import type { TrainingStatus } from '../api/training';
import { estimateText, quickPlanText, remainingText, trainingBadge } from './training-texts';

describe('training texts', () => {
  it.each([
    [0.2, '1s'],
    [44.6, '45s'],
    [60, '1 min'],
    [750, '13 min'],
    [3569, '59 min'],
    [3600, '1 h 0 min'],
    [3900, '1 h 5 min'],
    [7290, '2 h 2 min'],
  ])('an estimate of %s seconds reads %s', (seconds, text) => {
    expect(estimateText(seconds)).toBe(text);
  });

  it.each<[TrainingStatus | undefined, string, string]>([
    [{ status: 'IN_PROGRESS', percent: 42.6 }, '43%', 'warning'],
    [{ status: 'RUNNING', percent: null }, '0%', 'warning'],
    [{ status: 'SUCCESS' }, 'SUCCESS', 'success'],
    [{ status: 'FAILURE' }, 'FAILURE', 'danger'],
    [{ status: 'FAILED' }, 'FAILED', 'danger'],
    [{ status: 'REVOKED' }, 'REVOKED', 'neutral'],
    [{ status: '' }, '—', 'neutral'],
    [undefined, '—', 'neutral'],
  ])('the badge of %j reads %s', (training, value, tone) => {
    expect(trainingBadge(training)).toEqual({ value, tone });
  });

  it.each([
    [[], 'Every source is up to date.'],
    [['Accounts'], 'Refresh the 1 source(s) changed since they were last built: Accounts.'],
    [
      ['A', 'B', 'C', 'D'],
      'Refresh the 4 source(s) changed since they were last built: A, B, C, D.',
    ],
    [
      ['A', 'B', 'C', 'D', 'E'],
      'Refresh the 5 source(s) changed since they were last built: A, B, C, D….',
    ],
  ])('the quick plan for %j', (names, text) => {
    expect(quickPlanText(names)).toBe(text);
  });

  it.each<[TrainingStatus, string | null]>([
    [{ status: 'IN_PROGRESS', remaining_seconds: 250, history_runs: 3 }, 'about 4 min left'],
    [
      { status: 'IN_PROGRESS', remaining_seconds: null, history_runs: 0 },
      'first run: no estimate yet',
    ],
    [{ status: 'PENDING', history_runs: 2 }, null],
  ])('the time left of %j', (training, text) => {
    expect(remainingText(training)).toBe(text);
  });
});
