// The part of the API server that belongs to the machine rather than to a workspace: no prefix, no
// token.
import { request } from './request';

export interface LocalStatus {
  data_dir?: string;
  database?: string;
  celery_eager?: boolean;
  email_backend?: string;
  ai?: { configured?: boolean; provider_name?: string | null; model?: string | null };
  version?: string;
  /** Registered workspaces the server could not open at start (a missing database, a failed migration). */
  unavailable_workspaces?: UnavailableWorkspace[];
  [field: string]: unknown;
}

export interface UnavailableWorkspace {
  workspace: string;
  company: string;
  reason: string;
}

export interface WorkspaceEntry {
  workspace: string;
  company: string;
}

export interface WorkspaceList {
  workspaces: WorkspaceEntry[];
}

export type CompanySize = '1-10' | '11-50' | '51-200' | '201-500' | '501-1000' | '1000+';

export interface WorkspaceCreation {
  company: string;
  first_name?: string;
  last_name?: string;
  email: string;
  password: string;
  company_size?: CompanySize;
}

export interface WorkspaceJob {
  status: 'running' | 'done' | 'error';
  steps: { message: string }[];
  result?: { workspace: string } | null;
  error?: string | null;
}

const LOCAL = { tenant: false, auth: false } as const;

export function fetchLocalStatus(signal?: AbortSignal): Promise<LocalStatus> {
  return request<LocalStatus>('api/v1/local/status/', { ...LOCAL, signal });
}

export function fetchWorkspaces(signal?: AbortSignal): Promise<WorkspaceList> {
  return request<WorkspaceList>('api/v1/local/workspaces/', { ...LOCAL, signal });
}

export function createWorkspace(creation: WorkspaceCreation): Promise<{ job_id: string }> {
  return request<{ job_id: string }>('api/v1/local/workspaces/', {
    ...LOCAL,
    method: 'POST',
    body: creation,
  });
}

export function fetchWorkspaceJob(jobId: string, signal?: AbortSignal): Promise<WorkspaceJob> {
  return request<WorkspaceJob>(`api/v1/local/workspaces/jobs/${encodeURIComponent(jobId)}/`, {
    ...LOCAL,
    signal,
  });
}
