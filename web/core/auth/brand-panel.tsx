import { Activity, Database, LayoutGrid, Target } from 'lucide-react';

const FEATURES = [
  { icon: Target, name: 'FOCUS', text: 'Priority inbox of what needs attention today.' },
  {
    icon: LayoutGrid,
    name: 'Insights',
    text: 'Boards and metric cards over your entities and time series.',
  },
  {
    icon: Database,
    name: 'Foundry',
    text: 'Upload CSVs, map columns, build lookups and calculated fields.',
  },
  {
    icon: Activity,
    name: 'Modeler',
    text: 'Root analysis and health scorecards on top of the same data.',
  },
] as const;

/** The left column of the sign-in screen: what the product is and what runs where. */
export function BrandPanel() {
  return (
    <aside className="vl-split-page__brand">
      <p className="vl-sign-in__product">
        Vantlock <span className="vl-sign-in__edition">Desktop</span>
      </p>
      <h1>Turn scattered customer data into decisions.</h1>
      <p>Every module of the platform runs on this machine: your data never leaves it.</p>
      <ul className="vl-sign-in__features" aria-label="Modules">
        {FEATURES.map(({ icon: Icon, name, text }) => (
          <li key={name}>
            <Icon className="vl-sign-in__feature-icon" size={20} aria-hidden="true" />
            <span>
              <strong>{name}</strong> {text}
            </span>
          </li>
        ))}
      </ul>
      <footer className="vl-split-page__footer">
        Embedded PostgreSQL · local API server · native desktop window
      </footer>
    </aside>
  );
}
