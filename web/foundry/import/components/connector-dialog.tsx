import { useNavigate } from 'react-router-dom';

import { Button } from '../../../core/ui/button';
import { Dialog } from '../../../core/ui/dialog';
import type { ConnectorStatus } from '../api/integration-status';
import { INTEGRATIONS_ROUTE, type Connector } from '../connectors';

export interface ConnectorDialogProps {
  connector: Connector;
  /** Unknown while the status has not answered. */
  status: ConnectorStatus | undefined;
  onClose: () => void;
}

function ConnectDialog({ connector, status, onClose }: ConnectorDialogProps) {
  const navigate = useNavigate();
  const { label, picks } = connector;
  const missing = status?.env ?? [];
  return (
    <Dialog
      open
      onClose={onClose}
      title={`Connect ${label}`}
      footer={
        <Button
          variant="primary"
          onClick={() => {
            onClose();
            navigate(INTEGRATIONS_ROUTE);
          }}
        >
          Open Manage → Integrations
        </Button>
      }
    >
      <p>
        {`${label} isn't connected to this workspace yet. Connect it in Manage → Integrations, then come back and pick the ${picks} to import.`}
      </p>
      {status?.configured === false && (
        <p>
          {`This desktop build has no ${label} app credentials configured (${missing.join(', ')}), so the sign-in step will also need those set first.`}
        </p>
      )}
      <p>Meanwhile you can export the data to CSV and drop it on the upload zone.</p>
    </Dialog>
  );
}

// Browsing a connected connector comes with the integrations themselves; until then its button says
// so rather than doing nothing.
function ConnectedDialog({ connector, onClose }: ConnectorDialogProps) {
  return (
    <Dialog open onClose={onClose} title={`Import from ${connector.label}`}>
      <p>{`Picking a ${connector.picks} from ${connector.label} is not available yet in this build.`}</p>
    </Dialog>
  );
}

/** What a connector button opens: the way to connect it, or its import once it is connected. */
export function ConnectorDialog(props: ConnectorDialogProps) {
  return props.status?.isConnected === true ? (
    <ConnectedDialog {...props} />
  ) : (
    <ConnectDialog {...props} />
  );
}
