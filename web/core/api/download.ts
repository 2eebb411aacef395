import { ApiError } from './api-error';
import { request, type RequestOptions } from './request';

// Long enough for the engine to start reading the object address before it is released.
const RELEASE_AFTER_MS = 2000;

/** Fetches a file through the API client and hands it to the user under the given name. */
export async function download(
  path: string,
  fileName: string,
  options: RequestOptions = {},
): Promise<void> {
  const response = await request(path, { ...options, raw: true });
  if (!response.ok) throw new ApiError(response.status, `Download failed (${response.status})`);
  const blob = await response.blob();
  const objectUrl = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = objectUrl;
  link.download = fileName;
  link.rel = 'noopener';
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => {
    URL.revokeObjectURL(objectUrl);
  }, RELEASE_AFTER_MS);
}

const MAX_NAME_LENGTH = 60;

/**
 * A file name that survives every file system: ASCII letters, digits, "-", "_", and "-" for each run
 * of blanks, at most 60 characters, "export" when nothing usable is left. The caller adds the extension.
 */
export function safeFileName(text: string | null | undefined): string {
  const name = text === null || text === undefined || text === '' ? 'export' : text;
  const cleaned = name
    .replace(/[^A-Za-z0-9\-_ ]/g, '')
    .trim()
    .replace(/\s+/g, '-')
    .slice(0, MAX_NAME_LENGTH);
  return cleaned === '' ? 'export' : cleaned;
}
