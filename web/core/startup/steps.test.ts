import { describe, expect, it } from 'vitest';

import { STARTUP_STEPS, phaseRank, stepState, type StepState } from './steps';

function states(phase: string | undefined, online = false): StepState[] {
  return STARTUP_STEPS.map((step) => stepState(step, phase, online));
}

describe('start-up steps', () => {
  it.each<[string | undefined, boolean, StepState[]]>([
    [undefined, false, ['waiting', 'waiting', 'waiting', 'waiting']],
    ['idle', false, ['waiting', 'waiting', 'waiting', 'waiting']],
    ['preparing', false, ['active', 'waiting', 'waiting', 'waiting']],
    ['init_db', false, ['done', 'active', 'waiting', 'waiting']],
    ['starting_postgres', false, ['done', 'active', 'waiting', 'waiting']],
    ['starting_api', false, ['done', 'done', 'active', 'waiting']],
    ['migrating', false, ['done', 'done', 'active', 'waiting']],
    ['ready', false, ['done', 'done', 'done', 'active']],
    ['ready', true, ['done', 'done', 'done', 'done']],
    ['failed', false, ['waiting', 'waiting', 'waiting', 'waiting']],
    ['failed', true, ['waiting', 'waiting', 'waiting', 'waiting']],
    ['stopped', false, ['waiting', 'waiting', 'waiting', 'waiting']],
    ['warming_up', false, ['waiting', 'waiting', 'waiting', 'waiting']],
  ])('phase %s, online %s: %j', (phase, online, expected) => {
    expect(states(phase, online)).toEqual(expected);
  });

  it('ranks a missing phase as idle and anything outside the order as −1', () => {
    expect(phaseRank(undefined)).toBe(phaseRank('idle'));
    expect(phaseRank('failed')).toBe(-1);
    expect(phaseRank('READY')).toBe(-1);
  });
});
