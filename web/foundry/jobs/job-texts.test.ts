import { describe, expect, it } from 'vitest';

import type { Job } from '../api/jobs';
import { durationText, resultSummary, resumePoint, storedRecordTexts } from './job-texts';

const job = (fields: Partial<Job>): Job => ({
  task_id: 't-1',
  task_name: 'pipeline.refresh_entity',
  status: 'SUCCESS',
  date_created: '2024-06-10T12:00:00Z',
  ...fields,
});

describe('job texts', () => {
  it.each([
    [null, '—'],
    [0.4, '<1s'],
    [1, '1s'],
    [42.4, '42s'],
    [75, '1m 15s'],
    [119.6, '2m 0s'],
    [3725, '1h 2m'],
    [90_061, '25h 1m'],
  ])('a duration of %s seconds reads %s', (seconds, text) => {
    expect(durationText(seconds)).toBe(text);
  });

  it.each<[string, Partial<Job>, string]>([
    ['a failure with its error', { status: 'FAILURE', error: 'No such table' }, 'No such table'],
    [
      'a failure without one',
      { status: 'FAILURE', error: null, result: '{"records":3}' },
      'Failed',
    ],
    [
      'a running job with progress',
      { status: 'STARTED', progress: { percent: 40, message: 'Building cards' } },
      'Building cards',
    ],
    [
      'running, progress without words',
      { status: 'STARTED', progress: { percent: 40 } },
      'Running…',
    ],
    ['a queued job', { status: 'PENDING', result: 'null' }, 'Queued'],
    ['a finished job without a result', { status: 'SUCCESS', result: null }, 'null'],
    [
      'a result object, in the fixed order, with lists counted and nested objects elided',
      {
        result: JSON.stringify({
          reason: 'append',
          new_cards: [1, 2, 3],
          action: 'refresh',
          records: 1200,
          snapshot: { day: '2024-06-01' },
          deleted: null,
          retired: [],
          stage: 'cards',
        }),
      },
      'action: refresh · records: 1200 · new cards: 3 · snapshot: … · reason: append',
    ],
    ['an object without any of those parts', { result: '{"stage":"done"}' }, '{"stage":"done"}'],
    ['text that is not an object', { result: '"42 files"' }, '"42 files"'],
    ['text that is not JSON', { result: 'loaded' }, 'loaded'],
  ])('the result summary of %s', (_, fields, text) => {
    expect(resultSummary(job(fields))).toBe(text);
  });

  it.each<[string, Partial<Job>, unknown, string | null]>([
    ['a failed refresh that reached a step', { status: 'FAILURE' }, '{"stage":"cards"}', 'cards'],
    [
      'a failed Foundry refresh',
      { status: 'FAILURE', task_name: 'pipeline.refresh_foundry' },
      { stage: 'facts' },
      'facts',
    ],
    [
      'a failed background task',
      { status: 'FAILURE', task_name: 'zod_uredovi.tasks.run_background_task' },
      '{"stage":"cohorts"}',
      'cohorts',
    ],
    ['a failure at the very start', { status: 'FAILURE' }, '{"stage":"start"}', null],
    ['a stage that is not text', { status: 'FAILURE' }, '{"stage":3}', null],
    ['a result that is not an object', { status: 'FAILURE' }, '["cards"]', null],
    ['a result that is not JSON', { status: 'FAILURE' }, 'cards', null],
    ['a job that did not fail', { status: 'SUCCESS' }, '{"stage":"cards"}', null],
    [
      'a task that cannot resume',
      { status: 'FAILURE', task_name: 'foundry.append' },
      '{"stage":"cards"}',
      null,
    ],
  ])('the resume point of %s', (_, fields, result, expected) => {
    expect(resumePoint(job(fields), result)).toBe(expected);
  });

  it('reads the result and traceback cells of the stored record, by header', () => {
    expect(
      storedRecordTexts({
        headers: ['task_id', 'traceback', 'status', 'result'],
        rows: [[{ text: 't-1' }, { text: 'Traceback…' }, { text: 'FAILURE' }, { text: '{}' }]],
      }),
    ).toEqual({ result: '{}', traceback: 'Traceback…' });
    expect(
      storedRecordTexts({
        headers: ['task_id', 'result'],
        rows: [[{ text: 't-1' }, { text: '' }]],
      }),
    ).toEqual({ result: null, traceback: null });
    expect(storedRecordTexts({ headers: ['result'], rows: [] })).toEqual({
      result: null,
      traceback: null,
    });
  });
});
