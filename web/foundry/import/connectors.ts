export interface Connector {
  /** The id the connector status and the integration routes use. */
  id: string;
  label: string;
  /** What the user picks in it: a file from storage, an object from a CRM. */
  picks: 'file' | 'object';
}

export const CONNECTORS: readonly Connector[] = [
  { id: 's3', label: 'S3', picks: 'file' },
  { id: 'google', label: 'Google Drive', picks: 'file' },
  { id: 'sfdc', label: 'Salesforce', picks: 'object' },
  { id: 'hubspot', label: 'HubSpot', picks: 'object' },
  { id: 'zendesk', label: 'Zendesk', picks: 'object' },
  { id: 'microsoft-dynamics', label: 'Microsoft Dynamics', picks: 'object' },
];

export const INTEGRATIONS_ROUTE = '/manage/integrations';
