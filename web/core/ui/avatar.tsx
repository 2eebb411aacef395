import './display.css';

/** The first letters of the first two words of a name, upper-cased; "?" when there are none. */
export function initials(name: string | null | undefined): string {
  const letters = (name ?? '')
    .split(/\s+/)
    .filter((word) => word !== '')
    .slice(0, 2)
    .map((word) => Array.from(word)[0] ?? '')
    .join('')
    .toUpperCase();
  return letters === '' ? '?' : letters;
}

export interface AvatarProps {
  name: string | null | undefined;
  size?: 'sm' | 'md' | 'lg';
}

export function Avatar({ name, size = 'md' }: AvatarProps) {
  const label = name?.trim() ?? '';
  return (
    <span
      className={`vl-avatar vl-avatar--${size}`}
      role="img"
      aria-label={label === '' ? 'Unknown' : label}
    >
      <span aria-hidden="true">{initials(name)}</span>
    </span>
  );
}
