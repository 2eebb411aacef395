import { Field } from '../../../core/ui/form-row';
import { TextInput } from '../../../core/ui/inputs';

export const DEFAULT_PATTERN = '*.csv';

export interface FolderFieldsProps {
  path: string;
  pattern: string;
  onPath: (path: string) => void;
  onPattern: (pattern: string) => void;
}

/** The folder and file pattern: the folder import and the source watch share them. */
export function FolderFields({ path, pattern, onPath, onPattern }: FolderFieldsProps) {
  return (
    <>
      <Field
        label="Folder on this computer"
        help="For example D:\Exports\usage, or a shared folder such as \\fileserver\exports\usage."
      >
        <TextInput
          value={path}
          onChange={(event) => {
            onPath(event.target.value);
          }}
        />
      </Field>
      <Field
        label="File name pattern"
        help="* matches any text, ? one character; a sub-folder is allowed (daily/usage_*.csv). CSV and Excel files."
      >
        <TextInput
          value={pattern}
          placeholder={DEFAULT_PATTERN}
          onChange={(event) => {
            onPattern(event.target.value);
          }}
        />
      </Field>
    </>
  );
}

/** The pattern as sent: trimmed, and the default when left empty. */
export function patternOrDefault(pattern: string): string {
  const trimmed = pattern.trim();
  return trimmed === '' ? DEFAULT_PATTERN : trimmed;
}
