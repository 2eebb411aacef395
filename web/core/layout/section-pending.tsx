import { Construction } from 'lucide-react';

import { EmptyState } from '../ui/boxes';

/** Stands where a section's screen will be, and says plainly that it is not there yet. */
export function SectionPending({ name }: { name: string }) {
  return (
    <EmptyState
      icon={<Construction size={28} />}
      title={name}
      message={`${name} is not available yet in this build.`}
    />
  );
}
