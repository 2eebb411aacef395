import { useState } from 'react';

import { download } from '../../../core/api/download';
import { errorMessage } from '../../../core/ui/boxes';
import { Button } from '../../../core/ui/button';
import { toast } from '../../../core/ui/ui-store';
import type { FailedRowsError } from '../../api/entities';

export interface FailedRowsNoticeProps {
  failure: FailedRowsError;
  /** The downloaded file is named after it. */
  objectName: string;
}

/** The server refused rows of the file and loaded nothing; its list of those rows can be downloaded. */
export function FailedRowsNotice({ failure, objectName }: FailedRowsNoticeProps) {
  const [loading, setLoading] = useState(false);
  const fetchRows = async () => {
    setLoading(true);
    try {
      await download(failure.failed_rows.download_url, `${objectName}_failed_rows.csv`);
    } catch (error) {
      toast.error('Download failed', errorMessage(error));
    } finally {
      setLoading(false);
    }
  };
  return (
    <div className="entity-wizard__errors" role="alert">
      <p>{failure.message ?? failure.error}</p>
      <Button
        variant="link"
        size="sm"
        loading={loading}
        onClick={() => {
          void fetchRows();
        }}
      >
        Download failed rows
      </Button>
    </div>
  );
}
