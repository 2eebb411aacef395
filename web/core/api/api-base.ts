// The scheme, host and port of the API server, without a trailing slash. Desktop mode replaces the
// build-time default with the address the shell reports once it has started the server.

const FALLBACK_API_BASE = 'http://127.0.0.1:8321';

function withoutTrailingSlash(value: string): string {
  return value.endsWith('/') ? value.slice(0, -1) : value;
}

function buildTimeDefault(): string {
  const configured: unknown = import.meta.env.VITE_API_BASE;
  return typeof configured === 'string' && configured !== ''
    ? withoutTrailingSlash(configured)
    : FALLBACK_API_BASE;
}

export const DEFAULT_API_BASE = buildTimeDefault();

let apiBase = DEFAULT_API_BASE;

export function getApiBase(): string {
  return apiBase;
}

/** Ignores an empty value; otherwise stores it with one trailing "/" removed. */
export function setApiBase(value: string): void {
  if (value === '' || value === apiBase) return;
  apiBase = withoutTrailingSlash(value);
}
