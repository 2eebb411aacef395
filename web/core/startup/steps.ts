import type { ServicePhase } from '../bridge';

// `failed` and `stopped` stand outside the order: they are no step of a start.
const PHASE_ORDER: readonly string[] = [
  'idle',
  'preparing',
  'init_db',
  'starting_postgres',
  'starting_api',
  'migrating',
  'ready',
] satisfies readonly ServicePhase[];

/** The position of a phase in a start; a missing status counts as `idle`, anything unknown as −1. */
export function phaseRank(phase: string | undefined): number {
  return PHASE_ORDER.indexOf(phase ?? 'idle');
}

export type StepId = 'prepare' | 'db' | 'api' | 'ready';
export type StepState = 'done' | 'active' | 'waiting';

export interface StartupStep {
  id: StepId;
  text: string;
  phases: readonly ServicePhase[];
}

export const STARTUP_STEPS: readonly StartupStep[] = [
  { id: 'prepare', text: 'Locating local services', phases: ['preparing'] },
  { id: 'db', text: 'Starting the embedded database', phases: ['init_db', 'starting_postgres'] },
  { id: 'api', text: 'Starting the Vantlock backend', phases: ['starting_api', 'migrating'] },
  { id: 'ready', text: 'Connecting', phases: ['ready'] },
];

/** Where a step stands, given the current phase and whether the health probe last succeeded. */
export function stepState(
  step: StartupStep,
  phase: string | undefined,
  online: boolean,
): StepState {
  if (phase === 'failed') return 'waiting';
  const rank = phaseRank(phase);
  const ranks = step.phases.map(phaseRank);
  const lo = Math.min(...ranks);
  const hi = Math.max(...ranks);
  const connected = step.id === 'ready' && online;
  if (rank > hi || connected) return 'done';
  if (lo <= rank && rank <= hi) return 'active';
  return 'waiting';
}
