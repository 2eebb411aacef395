// The top bar's title and crumbs when no screen has set its own: worked out from the address path.

const SEGMENT_LABELS: Readonly<Record<string, string>> = {
  home: 'Home',
  focus: 'Focus',
  dashboard: 'Dashboard',
  calendar: 'Calendar',
  seedlist: 'Seed List',
  insights: 'Insights',
  boards: 'Boards',
  cards: 'All Cards',
  favorites: 'Favourite Cards',
  cohorts: 'Cohorts',
  archived: 'Archived Cards',
  foundry: 'Foundry',
  entities: 'Entity',
  timeseries: 'Time Series',
  maturity: 'Maturity',
  jobs: 'Job',
  view360: '360 View',
  modeler: 'Modeller',
  'root-analysis': 'Root Analysis',
  scorecard: 'Scorecard',
  relevancy: 'Relevancy',
  manage: 'Settings',
  users: 'Users',
  invites: 'Invites',
  integrations: 'Integrations',
  configurations: 'Configurations',
  profile: 'Profile',
  outbox: 'Outbox',
  system: 'System',
  new: 'Create',
  edit: 'Edit',
};

// Actions on a thing, not places: they name a crumb but never the page.
const ACTION_SEGMENTS: ReadonlySet<string> = new Set(['new', 'edit']);

// Collections whose bare address is their list.
const LIST_SEGMENTS: ReadonlySet<string> = new Set([
  'entities',
  'timeseries',
  'jobs',
  'root-analysis',
  'scorecard',
  'users',
  'invites',
  'boards',
]);

const HEX_ID = /^[0-9a-f-]{8,}$/i;
const NUMERIC_ID = /^\d+$/;

export interface PageHeading {
  title: string;
  crumbs: string[];
}

/** A record's id in an address: a UUID-like run of hex digits and dashes, or a plain number. */
export function looksLikeId(segment: string): boolean {
  return HEX_ID.test(segment) || NUMERIC_ID.test(segment);
}

/** "event-impact" → "Event Impact", for segments the dictionary does not know. */
function labelOf(segment: string): string {
  if (Object.hasOwn(SEGMENT_LABELS, segment)) return SEGMENT_LABELS[segment] ?? segment;
  return segment
    .replace(/[-_]/g, ' ')
    .split(' ')
    .map((word) => (word === '' ? word : word.charAt(0).toUpperCase() + word.slice(1)))
    .join(' ');
}

export function headingFromPath(path: string): PageHeading {
  const segments = path.split('/').filter((segment) => segment !== '');
  if (segments.length === 0) return { title: 'Home', crumbs: ['Home'] };

  const crumbs: string[] = [];
  let title: string | null = null;
  for (const [index, segment] of segments.entries()) {
    if (looksLikeId(segment)) {
      crumbs.push('Detail');
    } else {
      const label = labelOf(segment);
      crumbs.push(label);
      if (!ACTION_SEGMENTS.has(segment)) title = label;
    }
    if (index === segments.length - 1 && LIST_SEGMENTS.has(segment)) crumbs.push('List');
  }
  return { title: title ?? crumbs[crumbs.length - 1] ?? 'Home', crumbs };
}
