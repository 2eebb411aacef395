import { inputValue, isSlot, type EditorBlock } from './blocks';

/** Why the formula cannot be saved yet, or null. */
export function formulaProblem(blocks: readonly EditorBlock[]): string | null {
  const readsSomething = blocks.some(
    (block) => block.type === 'COLUMN_ITEM' || block.type === 'ROLLUP',
  );
  if (!readsSomething) return 'Build the formula (drag at least one column onto the canvas).';
  if (blocks.some(isSlot)) return 'Fill every ••• placeholder, or remove it.';
  const emptyInput = blocks.some((block) => {
    if (block.type !== 'INPUT') return false;
    const value = inputValue(block.value);
    return typeof value === 'string' && value.trim() === '';
  });
  if (emptyInput) return 'Give every Input box a value.';
  return null;
}
