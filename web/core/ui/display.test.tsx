import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { initials } from './avatar';
import { KeyValueList } from './key-value-list';
import { ProgressBar } from './progress-bar';
import { SparkLine } from './spark-line';
import { StatusText } from './status-text';

describe('StatusText', () => {
  it.each([
    ['in_progress', 'IN_PROGRESS', 'warning'],
    ['completed', 'COMPLETED', 'success'],
    ['Published', 'PUBLISHED', 'success'],
    ['revoked', 'REVOKED', 'danger'],
    ['FAILURE', 'FAILURE', 'danger'],
    ['draft', 'DRAFT', 'warning'],
    ['ARCHIVED', 'ARCHIVED', 'muted'],
    ['', '—', 'muted'],
    [null, '—', 'muted'],
  ])('%j shows %s in the %s tone', (status, text, tone) => {
    const { container } = render(<StatusText status={status} />);
    const word = container.firstElementChild;
    expect(word).toHaveTextContent(text);
    expect(word).toHaveClass(`vl-status--${tone}`);
  });
});

describe('initials', () => {
  it.each([
    ['  blue   river stone ', 'BR'],
    ['ana', 'A'],
    ['Ana Lima', 'AL'],
    ['émile zola', 'ÉZ'],
    ['', '?'],
    ['   ', '?'],
    [null, '?'],
  ])('%j → %s', (name, expected) => {
    expect(initials(name)).toBe(expected);
  });
});

describe('ProgressBar', () => {
  it.each([
    [-20, 0],
    [0, 0],
    [42.5, 42.5],
    [100, 100],
    [180, 100],
    [Number.NaN, 0],
  ])('value %d is drawn at %d %%', (value, percent) => {
    render(<ProgressBar value={value} aria-label="Upload" />);
    const bar = screen.getByRole('progressbar', { name: 'Upload' });
    expect(bar).toHaveAttribute('aria-valuenow', String(percent));
    expect(bar.firstElementChild).toHaveStyle({ width: `${percent}%` });
  });
});

describe('KeyValueList', () => {
  it('pairs each label with its value and shows "—" for a missing one', () => {
    render(
      <KeyValueList
        items={[
          { label: 'Owner', value: 'Ana' },
          { label: 'Region', value: null },
          { label: 'Tier', value: '' },
        ]}
      />,
    );
    const terms = screen.getAllByRole('term').map((t) => t.textContent);
    const values = screen.getAllByRole('definition').map((d) => d.textContent);
    expect(terms).toEqual(['Owner', 'Region', 'Tier']);
    expect(values).toEqual(['Ana', '—', '—']);
  });
});

describe('SparkLine', () => {
  function points(): { cx: number; cy: number; r: string | null; tip: string | null }[] {
    return Array.from(document.querySelectorAll('circle')).map((c) => ({
      cx: Number(c.getAttribute('cx')),
      cy: Number(c.getAttribute('cy')),
      r: c.getAttribute('r'),
      tip: c.querySelector('title')?.textContent ?? null,
    }));
  }

  it('draws an empty box of the given height for no values', () => {
    const { container } = render(<SparkLine values={[]} height={24} />);
    expect(container.querySelector('svg')).toBeNull();
    expect(container.firstElementChild).toHaveStyle({ height: '24px' });
  });

  it('spreads points over 300 units with a 3-unit margin, from min(0, lowest) to the highest', () => {
    render(<SparkLine values={[0, 10, 5]} labels={['Mon', 'Tue', 'Wed']} aria-label="Logins" />);
    const svg = screen.getByRole('img', { name: 'Logins' });
    expect(svg).toHaveAttribute('viewBox', '0 0 300 40');
    expect(svg).toHaveAttribute('preserveAspectRatio', 'none');
    expect(points()).toEqual([
      { cx: 3, cy: 37, r: '2.2', tip: 'Mon: 0' },
      { cx: 150, cy: 3, r: '2.2', tip: 'Tue: 10' },
      { cx: 297, cy: 20, r: '2.2', tip: 'Wed: 5' },
    ]);
    const [area, line] = Array.from(svg.querySelectorAll('path'));
    expect(line).toHaveAttribute('stroke-width', '1.6');
    expect(line).toHaveAttribute('vector-effect', 'non-scaling-stroke');
    expect(line).toHaveAttribute('stroke', '#3e5188');
    expect(area).toHaveAttribute('fill', 'rgba(62, 81, 136, 0.45)');
    // The area closes along the bottom edge of the drawing.
    expect(area?.getAttribute('d')).toMatch(/L297,37 L3,37 Z$/);
  });

  it.each([
    ['a single point sits in the middle', [7], 60, [{ cx: 150, cy: 3 }]],
    [
      'negative values lower the range',
      [-10, 10],
      40,
      [
        { cx: 3, cy: 37 },
        { cx: 297, cy: 3 },
      ],
    ],
    [
      'a flat range counts as 1',
      [0, 0],
      40,
      [
        { cx: 3, cy: 3 },
        { cx: 297, cy: 3 },
      ],
    ],
  ])('%s', (_, values, height, expected) => {
    render(<SparkLine values={values} height={height} />);
    expect(points().map(({ cx, cy }) => ({ cx, cy }))).toEqual(expected);
  });

  it('labels a point with its value alone when there are no labels', () => {
    render(<SparkLine values={[12345]} color="#09b29c" />);
    expect(points()[0]?.tip).toBe('12.3K');
    expect(document.querySelector('circle')).toHaveAttribute('fill', '#09b29c');
  });
});
