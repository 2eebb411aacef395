import { useCallback, useEffect, useRef, useState } from 'react';

import { ApiError } from '../api/api-error';
import { createWorkspace, fetchWorkspaceJob, type WorkspaceJob } from '../api/local-api';
import { useSessionStore } from '../session/session-store';
import { signInToWorkspace } from './api/first-sign-in';
import {
  creationRequest,
  serverFieldErrors,
  type CreationErrors,
  type CreationForm,
} from './creation-rules';

export const JOB_POLL_MS = 1_500;
export const CREATION_FAILED = 'Workspace creation failed';

export type CreationPhase = 'idle' | 'submitting' | 'provisioning' | 'signed-in';

export interface WorkspaceCreationState {
  phase: CreationPhase;
  /** The last job record read, for the progress display. */
  job: WorkspaceJob | null;
  error: string | null;
  /** Per-field messages from a server validation answer. */
  fieldErrors: CreationErrors;
}

const IDLE: WorkspaceCreationState = { phase: 'idle', job: null, error: null, fieldErrors: {} };

function failureText(error: unknown): string {
  if (error instanceof Error && error.message !== '') return error.message;
  return CREATION_FAILED;
}

function isAbort(error: unknown): boolean {
  return error instanceof DOMException && error.name === 'AbortError';
}

/**
 * Runs one creation: the request, the job polled every 1.5 s, then the first sign-in. `onSignedIn`
 * is called once the session holds the new workspace. Unmounting stops everything in flight.
 */
export function useWorkspaceCreation(onSignedIn: () => void) {
  const [state, setState] = useState<WorkspaceCreationState>(IDLE);
  // The run that may still write state; replaced by each submit and dropped on unmount.
  const run = useRef<AbortController | null>(null);
  const signedIn = useRef(onSignedIn);
  useEffect(() => {
    signedIn.current = onSignedIn;
  }, [onSignedIn]);

  useEffect(
    () => () => {
      run.current?.abort();
      run.current = null;
    },
    [],
  );

  const submit = useCallback((form: CreationForm) => {
    run.current?.abort();
    const controller = new AbortController();
    run.current = controller;
    const { signal } = controller;
    let timer: ReturnType<typeof setTimeout> | undefined;
    signal.addEventListener('abort', () => {
      clearTimeout(timer);
    });

    const fail = (error: unknown, fieldErrors: CreationErrors = {}) => {
      if (signal.aborted || isAbort(error)) return;
      setState((current) => ({
        ...current,
        phase: 'idle',
        error: failureText(error),
        fieldErrors,
      }));
    };

    const signIn = async (workspace: string) => {
      const answer = await signInToWorkspace(workspace, form.email, form.password, signal);
      if (signal.aborted) return;
      useSessionStore.getState().login(workspace, answer);
      setState((current) => ({ ...current, phase: 'signed-in' }));
      signedIn.current();
    };

    const poll = (jobId: string) => {
      timer = setTimeout(() => {
        fetchWorkspaceJob(jobId, signal).then((job) => {
          if (signal.aborted) return;
          setState((current) => ({ ...current, job }));
          if (job.status === 'done' && job.result != null) {
            signIn(job.result.workspace).catch(fail);
          } else if (job.status === 'done' || job.status === 'error') {
            // A job that ends without naming the new workspace leaves nothing to sign in to.
            fail(new Error(job.status === 'error' ? (job.error ?? '') : ''));
          } else {
            poll(jobId);
          }
        }, fail);
      }, JOB_POLL_MS);
    };

    setState({ phase: 'submitting', job: null, error: null, fieldErrors: {} });
    createWorkspace(creationRequest(form)).then(
      ({ job_id }) => {
        if (signal.aborted) return;
        setState((current) => ({ ...current, phase: 'provisioning' }));
        poll(job_id);
      },
      (error: unknown) => {
        fail(error, error instanceof ApiError ? serverFieldErrors(error.data) : {});
      },
    );
  }, []);

  return { state, submit };
}
