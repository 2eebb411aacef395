// The scheme, host and port of the API server, without a trailing slash. Desktop mode replaces the
// build-time default with the address the shell reports once it has started the server.

const FALLBACK_API_BASE = 'http://127.0.0.1:8321';

function withoutTrailingSlash(value: string): string {
  return value.endsWith('/') ? value.slice(0, -1) : value;
}

interface PageAddress {
  protocol: string;
  origin: string;
}

/**
 * The API base a page starts with: the build setting when it is set (the development server sets it);
 * else, for a page delivered over HTTP, the server that delivered it, since the API server serves the
 * front-end itself on whatever port it was given; else (the desktop window's own scheme) the usual
 * local address, until the shell reports the real one.
 */
export function initialApiBase(configured: unknown, page: PageAddress | undefined): string {
  if (typeof configured === 'string' && configured !== '') return withoutTrailingSlash(configured);
  if (page !== undefined && (page.protocol === 'http:' || page.protocol === 'https:')) {
    return withoutTrailingSlash(page.origin);
  }
  return FALLBACK_API_BASE;
}

export const DEFAULT_API_BASE = initialApiBase(
  import.meta.env.VITE_API_BASE,
  typeof window === 'undefined' ? undefined : window.location,
);

let apiBase = DEFAULT_API_BASE;

export function getApiBase(): string {
  return apiBase;
}

/** Ignores an empty value; otherwise stores it with one trailing "/" removed. */
export function setApiBase(value: string): void {
  if (value === '' || value === apiBase) return;
  apiBase = withoutTrailingSlash(value);
}
