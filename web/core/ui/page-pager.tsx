import { ChevronLeft, ChevronRight } from 'lucide-react';

import './pager.css';

type PagerItem = number | 'gap';

/** Page 1, the last page and the pages beside the current one; each run of hidden pages is one gap. */
function pagerItems(current: number, pageCount: number): PagerItem[] {
  const pages = [...new Set([1, current - 1, current, current + 1, pageCount])]
    .filter((p) => p >= 1 && p <= pageCount)
    .sort((a, b) => a - b);
  const items: PagerItem[] = [];
  let previous = 0;
  for (const page of pages) {
    if (page - previous > 1) items.push('gap');
    items.push(page);
    previous = page;
  }
  return items;
}

export interface PagePagerProps {
  page: number;
  pageCount: number;
  onChange: (page: number) => void;
}

export function PagePager({ page, pageCount, onChange }: PagePagerProps) {
  const count = Math.max(1, Math.floor(pageCount));
  const current = Math.min(Math.max(1, Math.floor(page)), count);
  const go = (target: number) => {
    if (target !== current) onChange(target);
  };

  return (
    <nav className="vl-pager" aria-label="Pagination">
      <button
        type="button"
        className="vl-pager__step"
        disabled={current === 1}
        onClick={() => {
          go(current - 1);
        }}
      >
        <ChevronLeft size={16} aria-hidden="true" /> Previous
      </button>
      {pagerItems(current, count).map((item, index) =>
        item === 'gap' ? (
          <span key={`gap-${index}`} className="vl-pager__gap">
            …
          </span>
        ) : (
          <button
            key={item}
            type="button"
            className={item === current ? 'vl-pager__page is-current' : 'vl-pager__page'}
            aria-current={item === current ? 'page' : undefined}
            onClick={() => {
              go(item);
            }}
          >
            {item}
          </button>
        ),
      )}
      <button
        type="button"
        className="vl-pager__step"
        disabled={current === count}
        onClick={() => {
          go(current + 1);
        }}
      >
        Next <ChevronRight size={16} aria-hidden="true" />
      </button>
    </nav>
  );
}
