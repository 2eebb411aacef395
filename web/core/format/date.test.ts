import { afterEach, describe, expect, it, vi } from 'vitest';

import { formatDate, formatDateTime, formatRelative, parseDate } from './date';

afterEach(() => {
  vi.useRealTimers();
});

describe('date formats', () => {
  // ISO text without an offset and Date parts are both local time, so these hold in any time zone.
  it.each([
    ['2024-03-05', 'Mar 5, 2024', 'Mar 5, 2024 12:00 AM'],
    ['2024-03-05T14:07:00', 'Mar 5, 2024', 'Mar 5, 2024 2:07 PM'],
    [new Date(2023, 11, 31, 9, 5), 'Dec 31, 2023', 'Dec 31, 2023 9:05 AM'],
    [new Date(2023, 0, 2, 0, 30).getTime(), 'Jan 2, 2023', 'Jan 2, 2023 12:30 AM'],
    // Not ISO 8601: falls through to the platform parser.
    ['March 7, 2022 10:15', 'Mar 7, 2022', 'Mar 7, 2022 10:15 AM'],
    [null, '—', '—'],
    [undefined, '—', '—'],
    ['', '—', '—'],
    ['not a date', '—', '—'],
    [new Date(Number.NaN), '—', '—'],
  ])('%j → %s / %s', (value, date, dateTime) => {
    expect(formatDate(value)).toBe(date);
    expect(formatDateTime(value)).toBe(dateTime);
  });

  it('reads ISO 8601 before the platform parser', () => {
    // The platform parser reads a bare date as UTC midnight; ISO reading keeps it a local day.
    expect(parseDate('2024-03-05')).toEqual(new Date(2024, 2, 5));
    expect(parseDate('2024-03-05T10:00:00Z')?.getTime()).toBe(Date.UTC(2024, 2, 5, 10));
  });

  it.each([
    [new Date(2024, 5, 10, 11, 55), 'about 2 hours ago'],
    ['2024-06-07T14:00:00', '3 days ago'],
    [new Date(2024, 5, 10, 13, 59, 50), 'less than a minute ago'],
    ['garbage', '—'],
    [null, '—'],
  ])('relative time of %j is %s', (value, expected) => {
    vi.useFakeTimers({ now: new Date(2024, 5, 10, 14, 0) });
    expect(formatRelative(value)).toBe(expected);
  });
});
