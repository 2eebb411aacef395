export type OptionValue = string | number;

export interface PickerOption<V extends OptionValue = string> {
  value: V;
  label: string;
  hint?: string;
  group?: string;
}

/** The options whose label and hint contain the query, ignoring case and surrounding blanks. */
export function filterOptions<V extends OptionValue>(
  options: readonly PickerOption<V>[],
  query: string,
): PickerOption<V>[] {
  const needle = query.trim().toLowerCase();
  if (needle === '') return [...options];
  return options.filter((option) =>
    `${option.label} ${option.hint ?? ''}`.toLowerCase().includes(needle),
  );
}

export interface OptionRun<V extends OptionValue> {
  /** The heading shown before the run, when its options have a group. */
  group: string | undefined;
  options: PickerOption<V>[];
}

/**
 * Cuts the list into runs of neighbouring options of one group, keeping list order: a group that comes
 * back later gets its heading again.
 */
export function groupRuns<V extends OptionValue>(
  options: readonly PickerOption<V>[],
): OptionRun<V>[] {
  const runs: OptionRun<V>[] = [];
  for (const option of options) {
    const last = runs.at(-1);
    if (last !== undefined && last.group === option.group) last.options.push(option);
    else runs.push({ group: option.group, options: [option] });
  }
  return runs;
}
