// Turns whatever error body the server sent into one line a person can read. The server speaks
// several shapes (a message field, form-validation lists, per-field lists); this reads all of them.

const DEFAULT_FALLBACK = 'Request failed';

// Looked at in this order; the first that holds text or a non-empty list wins.
const MESSAGE_FIELDS = ['message', 'error', 'detail', 'non_field_errors'] as const;

function isEmpty(data: unknown): boolean {
  return data === null || data === undefined || data === '';
}

function asText(value: unknown): string {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean' || typeof value === 'bigint') {
    return String(value);
  }
  if (value === null || value === undefined) return '';
  // Functions and symbols have no JSON form.
  const json = JSON.stringify(value) as string | undefined;
  return json ?? '';
}

export function errorMessage(data: unknown, fallback: string = DEFAULT_FALLBACK): string {
  if (isEmpty(data)) return fallback;
  if (typeof data === 'string') return data;

  if (Array.isArray(data)) {
    const parts = data.map((item) => errorMessage(item, '')).filter((part) => part !== '');
    return parts.length > 0 ? parts.join(', ') : fallback;
  }

  if (typeof data === 'object') {
    const record = data as Record<string, unknown>;
    for (const field of MESSAGE_FIELDS) {
      const value = record[field];
      if (typeof value === 'string') return value;
      if (Array.isArray(value) && value.length > 0) return errorMessage(value, fallback);
      // An envelope nested one level down, as in {"error": {"code": …, "message": …}}.
      if (typeof value === 'object' && value !== null && !Array.isArray(value)) {
        const nested = errorMessage(value, '');
        if (nested !== '') return nested;
      }
    }

    const errors = record.errors;
    if (Array.isArray(errors) && errors.length > 0) return errors.map(asText).join('; ');

    const [firstKey] = Object.keys(record);
    if (firstKey !== undefined) {
      const value = record[firstKey];
      if (typeof value === 'string') return `${firstKey}: ${value}`;
      if (Array.isArray(value)) return `${firstKey}: ${value.map(asText).join(', ')}`;
    }
  }

  return fallback;
}
