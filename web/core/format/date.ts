import { format, formatDistance, isValid, parseISO } from 'date-fns';

import { MISSING } from './number';

type DateInput = Date | string | number | null | undefined;

/** Reads ISO 8601 first, then whatever the platform's date parser accepts; null when unreadable. */
export function parseDate(value: DateInput): Date | null {
  if (value === null || value === undefined) return null;
  if (value instanceof Date) return isValid(value) ? value : null;
  if (typeof value === 'number') {
    const date = new Date(value);
    return isValid(date) ? date : null;
  }
  const text = value.trim();
  if (text === '') return null;
  const iso = parseISO(text);
  if (isValid(iso)) return iso;
  const parsed = new Date(text);
  return isValid(parsed) ? parsed : null;
}

function formatWith(value: DateInput, pattern: string): string {
  const date = parseDate(value);
  return date === null ? MISSING : format(date, pattern);
}

/** "Mar 5, 2024" */
export function formatDate(value: DateInput): string {
  return formatWith(value, 'MMM d, yyyy');
}

/** "Mar 5, 2024 2:07 PM" */
export function formatDateTime(value: DateInput): string {
  return formatWith(value, 'MMM d, yyyy h:mm a');
}

/** "3 days ago", seen from `now` (the clock by default). */
export function formatRelative(value: DateInput, now: Date = new Date()): string {
  const date = parseDate(value);
  return date === null ? MISSING : `${formatDistance(date, now)} ago`;
}
