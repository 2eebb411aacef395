import type { SourceWatch } from './api/import-sources';
import type { UploadedFile } from './api/uploaded-file';

/** The source type of a file the user brought in: a drop, a paste, an image, a folder or a database. */
export const USER_SOURCE = 'USER';

/** What an import hands to the screen that asked for it. */
export interface ImportedFile {
  file: UploadedFile;
  /** `USER_SOURCE`, or the connector's type for files pulled from one. */
  sourceType: string;
  /** A folder or database to keep watching, attached when the object is saved. */
  watch?: SourceWatch;
}

/** Where the import zone is used; the connectors and the sample file depend on it. */
export type ImportUse = 'entity' | 'timeseries' | 'append';
