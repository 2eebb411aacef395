import './pager.css';

export interface OffsetPaginationBarProps {
  offset: number;
  limit: number;
  total: number;
  /** Receives the new offset. */
  onChange: (offset: number) => void;
}

/** Paging for lists the server pages by offset and limit. */
export function OffsetPaginationBar({ offset, limit, total, onChange }: OffsetPaginationBarProps) {
  const size = Math.max(1, limit);
  const page = Math.floor(offset / size) + 1;
  const pages = Math.max(1, Math.ceil(total / size));
  const range =
    total === 0 ? '0 results' : `${offset + 1}–${Math.min(offset + size, total)} of ${total}`;

  return (
    <nav className="vl-offset-bar" aria-label="Pagination">
      <span className="vl-offset-bar__range">{range}</span>
      <div className="vl-offset-bar__controls">
        <button
          type="button"
          className="vl-pager__step"
          disabled={page <= 1}
          onClick={() => {
            onChange(Math.max(0, offset - size));
          }}
        >
          Previous
        </button>
        <span className="vl-offset-bar__page">
          Page {page} / {pages}
        </span>
        <button
          type="button"
          className="vl-pager__step"
          disabled={page >= pages}
          onClick={() => {
            onChange(offset + size);
          }}
        >
          Next
        </button>
      </div>
    </nav>
  );
}
