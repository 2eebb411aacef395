import { useState } from 'react';

export interface LocalPaging<T> {
  page: number;
  pageCount: number;
  setPage: (page: number) => void;
  /** The items of the current page. */
  pageItems: T[];
}

/** Pages a list held entirely in memory. */
export function useLocalPaging<T>(items: readonly T[], pageSize = 10): LocalPaging<T> {
  const size = Math.max(1, Math.floor(pageSize));
  const pageCount = Math.max(1, Math.ceil(items.length / size));
  const [page, setPage] = useState(1);

  // The list shrank under the current page: start again from the first.
  if (page > pageCount) setPage(1);
  const current = page > pageCount ? 1 : page;

  return {
    page: current,
    pageCount,
    setPage,
    pageItems: items.slice((current - 1) * size, current * size),
  };
}
