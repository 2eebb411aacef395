/** What an object name may be: it also names the entity's data table. */
export const OBJECT_NAME_PATTERN = /^[a-z_][a-z0-9_]*$/;

/**
 * The object name a display name suggests: lower case, each run of characters other than a–z and
 * 0–9 as one "_", no "_" at either end, and a "_" before a leading digit so the name stays valid.
 */
export function objectNameFor(displayName: string): string {
  const slug = displayName
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '_')
    .replace(/^_+|_+$/g, '');
  return /^[0-9]/.test(slug) ? `_${slug}` : slug;
}

export function isValidObjectName(name: string): boolean {
  return OBJECT_NAME_PATTERN.test(name);
}

/**
 * The display name a file suggests: its name without the extension, runs of "_" and "-" as spaces,
 * each word starting with a capital.
 */
export function displayNameForFile(fileName: string): string {
  const dot = fileName.lastIndexOf('.');
  const stem = dot > 0 ? fileName.slice(0, dot) : fileName;
  return stem
    .replace(/[_-]+/g, ' ')
    .trim()
    .replace(/\s+/g, ' ')
    .split(' ')
    .map((word) => word.charAt(0).toUpperCase() + word.slice(1))
    .join(' ');
}
