export type QueryScalar = string | number | boolean;
export type QueryValue =
  QueryScalar | readonly (QueryScalar | null | undefined)[] | null | undefined;
export type Query = Readonly<Record<string, QueryValue>>;

function isPresent(value: QueryScalar | null | undefined): value is QueryScalar {
  return value !== null && value !== undefined && value !== '';
}

/**
 * Standard form encoding. Missing and empty values are left out and a list repeats its key once per
 * element, which is how the server reads multi-valued filters. Yields "" or "?" followed by the pairs.
 */
export function queryString(query: Query | undefined): string {
  if (query === undefined) return '';
  const params = new URLSearchParams();
  for (const [key, value] of Object.entries(query)) {
    const values: readonly (QueryScalar | null | undefined)[] = Array.isArray(value)
      ? value
      : [value as QueryScalar | null | undefined];
    for (const item of values) {
      if (isPresent(item)) params.append(key, String(item));
    }
  }
  const text = params.toString();
  return text === '' ? '' : `?${text}`;
}
