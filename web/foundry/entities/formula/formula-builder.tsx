import { useState } from 'react';

import { Button } from '../../../core/ui/button';
import { Field } from '../../../core/ui/form-row';
import { TextArea } from '../../../core/ui/inputs';
import {
  FUNCTIONS,
  KEYWORDS,
  OPERATORS,
  close,
  columnBlock,
  comma,
  functionTemplate,
  ifTemplate,
  input,
  isKeyword,
  isOperator,
  keyword,
  open,
  operator,
  rollupBlock,
  rollupsIn,
  systemDate,
  type ColumnItem,
  type EditorBlock,
  type RollupItem,
} from './blocks';
import { ColumnList } from './column-list';
import { insertBlocks, type Formula } from './editing';
import { FormulaCanvas } from './formula-canvas';
import { TEXT_HELP, TEXT_PLACEHOLDER, formulaText, parseFormula } from './formula-text';
import type { LinkedGroup } from './linked-columns';
import { RollupPickerDialog } from './rollup-picker-dialog';
import { ToolbarMenu } from './toolbar-menu';

import './formula.css';

const OPERATOR_OPTIONS = OPERATORS.map((op) => ({ value: op, label: op }));
const FUNCTION_OPTIONS = FUNCTIONS.map((info) => ({
  value: info.name,
  label: info.name,
  hint: info.help,
}));
const KEYWORD_OPTIONS = KEYWORDS.map((word) => ({ value: word, label: word }));

export interface FormulaBuilderProps {
  blocks: EditorBlock[];
  onChange: (blocks: EditorBlock[]) => void;
  /** This entity's columns the formula may read. */
  columns: readonly ColumnItem[];
  linked: readonly LinkedGroup[];
  /** A saved entity: rollups over its linked records can be added. */
  entityId?: string;
}

/** The formula as chips (the visual builder) or as one line of text. */
export function FormulaBuilder({
  blocks,
  onChange,
  columns,
  linked,
  entityId,
}: FormulaBuilderProps) {
  const [mode, setMode] = useState<'visual' | 'text'>('visual');
  const [selected, setSelected] = useState<number | null>(null);
  const [text, setText] = useState('');
  // The rollups text can name: those the formula held when the text editor opened.
  const [knownRollups, setKnownRollups] = useState<RollupItem[]>([]);
  const [pickingRollup, setPickingRollup] = useState(false);
  // Bumped when an input box is added, so that it takes the keyboard.
  const [focusInput, setFocusInput] = useState(0);

  const formula: Formula = { blocks, selected };
  const apply = (next: Formula) => {
    onChange(next.blocks);
    setSelected(next.selected);
  };
  const insert = (added: EditorBlock[]) => {
    apply(insertBlocks(formula, added));
  };
  const insertKeyword = (word: string) => {
    if (word === 'IF') insert(ifTemplate());
    else if (isKeyword(word)) insert([keyword(word)]);
  };

  if (mode === 'text') {
    const allColumns = [...columns, ...linked.flatMap((group) => group.columns)];
    return (
      <div className="formula">
        <div className="formula__head">
          <Button
            size="sm"
            onClick={() => {
              setSelected(null);
              setMode('visual');
            }}
          >
            Back to visual builder
          </Button>
        </div>
        <Field label="Formula" help={TEXT_HELP}>
          <TextArea
            className="formula__text"
            rows={4}
            placeholder={TEXT_PLACEHOLDER}
            value={text}
            onChange={(event) => {
              const next = event.target.value;
              setText(next);
              onChange(parseFormula(next, { columns: allColumns, rollups: knownRollups }));
            }}
          />
        </Field>
      </div>
    );
  }

  return (
    <div className="formula">
      <div className="formula__head">
        <Button
          size="sm"
          onClick={() => {
            setText(formulaText(blocks));
            setKnownRollups(rollupsIn(blocks));
            setMode('text');
          }}
        >
          Edit as text
        </Button>
      </div>
      <div className="formula__builder">
        <ColumnList
          columns={columns}
          linked={linked}
          onPick={(column) => {
            insert([columnBlock(column)]);
          }}
        />
        <div className="formula__main">
          <div className="formula__toolbar" role="toolbar" aria-label="Formula tools">
            <ToolbarMenu
              label="Operator"
              options={OPERATOR_OPTIONS}
              onPick={(op) => {
                if (isOperator(op)) insert([operator(op)]);
              }}
            />
            <ToolbarMenu
              label="Function"
              options={FUNCTION_OPTIONS}
              onPick={(name) => {
                insert(functionTemplate(name));
              }}
            />
            <ToolbarMenu label="Keywords" options={KEYWORD_OPTIONS} onPick={insertKeyword} />
            <Button
              size="sm"
              onClick={() => {
                insert([input()]);
                setFocusInput((count) => count + 1);
              }}
            >
              Input
            </Button>
            <Button
              size="sm"
              onClick={() => {
                insert([open()]);
              }}
            >
              (
            </Button>
            <Button
              size="sm"
              onClick={() => {
                insert([close()]);
              }}
            >
              )
            </Button>
            <Button
              size="sm"
              onClick={() => {
                insert(ifTemplate());
              }}
            >
              IF
            </Button>
            <Button
              size="sm"
              onClick={() => {
                insert([keyword('ELSE')]);
              }}
            >
              ELSE
            </Button>
            <Button
              size="sm"
              onClick={() => {
                insert([comma()]);
              }}
            >
              ,
            </Button>
            <Button
              size="sm"
              onClick={() => {
                insert([systemDate()]);
              }}
            >
              SYSTEM DATE
            </Button>
            {entityId !== undefined && (
              <Button
                size="sm"
                onClick={() => {
                  setPickingRollup(true);
                }}
              >
                ROLLUP…
              </Button>
            )}
            <Button
              size="sm"
              variant="ghost"
              onClick={() => {
                apply({ blocks: [], selected: null });
              }}
            >
              Clear
            </Button>
          </div>
          <FormulaCanvas formula={formula} onChange={apply} focusInput={focusInput} />
        </div>
      </div>
      {pickingRollup && entityId !== undefined && (
        <RollupPickerDialog
          entityId={entityId}
          onClose={() => {
            setPickingRollup(false);
          }}
          onInsert={(rollup) => {
            setPickingRollup(false);
            insert([rollupBlock(rollup)]);
          }}
        />
      )}
    </div>
  );
}
