import { SectionPending } from '../../core/layout/section-pending';

export function OutboxPage() {
  return <SectionPending name="Outbox" />;
}
