// How the visual builder changes the block list: where new blocks go, what is selected afterwards,
// and what deleting and the arrow keys do. Plain functions over {blocks, selected}.
import { isSlot, type EditorBlock } from './blocks';

export interface Formula {
  blocks: EditorBlock[];
  /** The index of the selected block, or null. */
  selected: number | null;
}

/** What to select among `added`, placed at `start`: their first slot, else the last of them. */
function selectionAfter(added: readonly EditorBlock[], start: number): number {
  const slot = added.findIndex(isSlot);
  return start + (slot >= 0 ? slot : added.length - 1);
}

function validSelection(formula: Formula): number | null {
  const { selected, blocks } = formula;
  return selected !== null && selected >= 0 && selected < blocks.length ? selected : null;
}

/**
 * Puts `added` right after the selected block, in place of it when it is a slot, or at the end with
 * nothing selected.
 */
export function insertBlocks(formula: Formula, added: readonly EditorBlock[]): Formula {
  if (added.length === 0) return formula;
  const { blocks } = formula;
  const selected = validSelection(formula);
  let start = blocks.length;
  let removed = 0;
  if (selected !== null) {
    const target = blocks[selected];
    start = target !== undefined && isSlot(target) ? selected : selected + 1;
    removed = start === selected ? 1 : 0;
  }
  const next = [...blocks];
  next.splice(start, removed, ...added);
  return { blocks: next, selected: selectionAfter(added, start) };
}

/** A dropped block: at the end on the canvas, in place of a slot, else before the block it fell on. */
export function dropBlock(formula: Formula, block: EditorBlock, onto: number | null): Formula {
  const { blocks } = formula;
  const target = onto === null ? undefined : blocks[onto];
  if (onto === null || target === undefined) {
    return { blocks: [...blocks, block], selected: blocks.length };
  }
  const next = [...blocks];
  next.splice(onto, isSlot(target) ? 1 : 0, block);
  return { blocks: next, selected: onto };
}

/** Removes the selected block; the one before it is selected next, else the one after it. */
export function removeSelected(formula: Formula): Formula {
  const selected = validSelection(formula);
  if (selected === null) return formula;
  const blocks = formula.blocks.filter((_, at) => at !== selected);
  let next: number | null = null;
  if (selected > 0) next = selected - 1;
  else if (blocks.length > 0) next = 0;
  return { blocks, selected: next };
}

/** ← and →: the neighbour of the selected block; with none selected, the first or the last block. */
export function moveSelection(formula: Formula, step: 1 | -1): Formula {
  const { blocks } = formula;
  if (blocks.length === 0) return { blocks, selected: null };
  const selected = validSelection(formula);
  if (selected === null) return { blocks, selected: step === 1 ? 0 : blocks.length - 1 };
  return { blocks, selected: Math.min(blocks.length - 1, Math.max(0, selected + step)) };
}
