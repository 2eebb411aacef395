import { SectionPending } from '../core/layout/section-pending';

// The directory at /view360 and every account page below it.
export function View360Routes() {
  return <SectionPending name="Entity 360" />;
}
