import { SectionPending } from '../core/layout/section-pending';

// The campaign list, its templates, the wizard and each campaign's page.
export function CampaignsRoutes() {
  return <SectionPending name="Campaigns" />;
}
