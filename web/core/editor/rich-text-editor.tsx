import { Bold, Italic, Link, List, ListOrdered } from 'lucide-react';
import { useEffect, useId, useRef, useState, type ClipboardEvent, type ReactNode } from 'react';

import { Button } from '../ui/button';
import { useFieldControl } from '../ui/field-context';
import { TextInput } from '../ui/inputs';
import { containsHtmlTag, safeLinkAddress, sanitizeHtml, textToHtml } from './sanitize-html';

import './rich-text-editor.css';

export interface RichTextEditorProps {
  /** The HTML shown; it is sanitised before it reaches the page. */
  value: string;
  /** Called on every change the user makes, with sanitised HTML ("" when the text is empty). */
  onChange: (html: string) => void;
  placeholder?: string;
  minHeight?: number;
  /** Name of the text area for assistive technology, when no form row labels it. */
  'aria-label'?: string;
  disabled?: boolean;
}

type Command = 'bold' | 'italic' | 'insertUnorderedList' | 'insertOrderedList';

const TOOLS: { command: Command; label: string; icon: ReactNode }[] = [
  { command: 'bold', label: 'Bold', icon: <Bold size={15} /> },
  { command: 'italic', label: 'Italic', icon: <Italic size={15} /> },
  { command: 'insertUnorderedList', label: 'Bulleted list', icon: <List size={15} /> },
  { command: 'insertOrderedList', label: 'Numbered list', icon: <ListOrdered size={15} /> },
];

/** The editor's content as the value it reports: nothing typed is "", not a lone <br>. */
function contentOf(element: HTMLElement): string {
  const hasText = element.textContent.trim() !== '';
  const hasStructure = element.querySelector('li, hr') !== null;
  if (!hasText && !hasStructure) return '';
  const html = sanitizeHtml(element.innerHTML);
  // Stored text without a tag is read back as plain text, where "&amp;" would show as written: a line
  // holding a character reference goes in a <div>, as the server stores such text too.
  return containsHtmlTag(html) || !html.includes('&') ? html : `<div>${html}</div>`;
}

/**
 * Runs one of the browser's editing commands on the focused editable text; false when the browser has
 * none (test DOMs) or refuses it.
 */
function editingCommand(command: string, value?: string): boolean {
  // contentEditable has no other editing API that formats the selection and keeps the undo history;
  // every engine the application runs in (WebKit, Chromium) implements this one.
  /* eslint-disable @typescript-eslint/no-deprecated -- see above */
  if (typeof document.execCommand !== 'function') return false;
  return document.execCommand(command, false, value);
  /* eslint-enable @typescript-eslint/no-deprecated */
}

// Where the browser's own insertion is missing or refuses, the fragment goes in through the selection.
function insertHtmlAtSelection(root: HTMLElement, html: string): void {
  if (editingCommand('insertHTML', html)) return;
  const selection = window.getSelection();
  let range: Range;
  if (
    selection !== null &&
    selection.rangeCount > 0 &&
    root.contains(selection.getRangeAt(0).commonAncestorContainer)
  ) {
    range = selection.getRangeAt(0);
  } else {
    range = document.createRange();
    range.selectNodeContents(root);
    range.collapse(false);
  }
  range.deleteContents();
  const fragment = range.createContextualFragment(html);
  const last = fragment.lastChild;
  range.insertNode(fragment);
  if (last !== null && selection !== null) {
    range.setStartAfter(last);
    range.collapse(true);
    selection.removeAllRanges();
    selection.addRange(range);
  }
}

/** A small rich-text editor for mail bodies and signatures: bold, italic, lists and links. */
export function RichTextEditor({
  value,
  onChange,
  placeholder,
  minHeight = 120,
  'aria-label': ariaLabel,
  disabled = false,
}: RichTextEditorProps) {
  const field = useFieldControl();
  const generated = useId();
  const linkInputId = `${generated}-link`;
  const areaRef = useRef<HTMLDivElement>(null);
  // What the editor last reported: a value coming back unchanged must not reset the caret.
  const reported = useRef<string | null>(null);
  const savedRange = useRef<Range | null>(null);
  const [linkOpen, setLinkOpen] = useState(false);
  const [linkAddress, setLinkAddress] = useState('');
  const [linkError, setLinkError] = useState<string | null>(null);
  const [empty, setEmpty] = useState(value === '');

  useEffect(() => {
    const area = areaRef.current;
    if (area === null || value === reported.current) return;
    area.innerHTML = sanitizeHtml(value);
    reported.current = value;
    setEmpty(contentOf(area) === '');
  }, [value]);

  const report = () => {
    const area = areaRef.current;
    if (area === null) return;
    const html = contentOf(area);
    reported.current = html;
    setEmpty(html === '');
    onChange(html);
  };

  const run = (command: Command) => {
    areaRef.current?.focus();
    editingCommand(command);
    report();
  };

  const onPaste = (event: ClipboardEvent<HTMLDivElement>) => {
    const area = areaRef.current;
    if (area === null) return;
    event.preventDefault();
    const html = event.clipboardData.getData('text/html');
    const fragment =
      html !== '' ? sanitizeHtml(html) : textToHtml(event.clipboardData.getData('text/plain'));
    insertHtmlAtSelection(area, fragment);
    report();
  };

  const openLink = () => {
    const selection = window.getSelection();
    const area = areaRef.current;
    savedRange.current =
      selection !== null &&
      selection.rangeCount > 0 &&
      area?.contains(selection.getRangeAt(0).commonAncestorContainer) === true
        ? selection.getRangeAt(0).cloneRange()
        : null;
    setLinkAddress('https://');
    setLinkError(null);
    setLinkOpen(true);
  };

  const addLink = () => {
    const typed = linkAddress.trim();
    const withScheme = /^[a-z][a-z0-9+.-]*:/i.test(typed) ? typed : `https://${typed}`;
    const address = typed === '' || typed === 'https://' ? null : safeLinkAddress(withScheme);
    if (address === null) {
      setLinkError('Enter a web, mail or phone address (https://, mailto: or tel:).');
      return;
    }
    const area = areaRef.current;
    if (area === null) return;
    area.focus();
    const selection = window.getSelection();
    if (savedRange.current !== null && selection !== null) {
      selection.removeAllRanges();
      selection.addRange(savedRange.current);
    }
    const selected = selection !== null && !selection.isCollapsed && savedRange.current !== null;
    if (!(selected && editingCommand('createLink', address))) {
      const anchor = document.createElement('a');
      anchor.href = address;
      anchor.textContent = selected ? selection.toString() : address;
      insertHtmlAtSelection(area, anchor.outerHTML);
    }
    setLinkOpen(false);
    report();
  };

  return (
    <div className={disabled ? 'vl-editor is-disabled' : 'vl-editor'}>
      <div className="vl-editor__toolbar" role="toolbar" aria-label="Formatting">
        {TOOLS.map((tool) => (
          <button
            key={tool.command}
            type="button"
            className="vl-editor__tool"
            aria-label={tool.label}
            title={tool.label}
            disabled={disabled}
            // Keep the selection in the text: a focused button would take it away before the command runs.
            onMouseDown={(event) => {
              event.preventDefault();
            }}
            onClick={() => {
              run(tool.command);
            }}
          >
            {tool.icon}
          </button>
        ))}
        <button
          type="button"
          className="vl-editor__tool"
          aria-label="Link"
          title="Link"
          aria-expanded={linkOpen}
          disabled={disabled}
          onMouseDown={(event) => {
            event.preventDefault();
          }}
          onClick={openLink}
        >
          <Link size={15} />
        </button>
      </div>
      {linkOpen && (
        // Not a <form>: the editor usually sits inside one, and forms do not nest.
        <div className="vl-editor__link" role="group" aria-label="Add a link">
          <label htmlFor={linkInputId}>Link address</label>
          <TextInput
            id={linkInputId}
            small
            value={linkAddress}
            invalid={linkError !== null}
            autoFocus
            onKeyDown={(event) => {
              if (event.key === 'Enter') {
                event.preventDefault();
                addLink();
              } else if (event.key === 'Escape') {
                setLinkOpen(false);
              }
            }}
            onChange={(event) => {
              setLinkAddress(event.target.value);
              setLinkError(null);
            }}
          />
          <Button size="sm" variant="primary" onClick={addLink}>
            Add link
          </Button>
          <Button
            size="sm"
            variant="ghost"
            onClick={() => {
              setLinkOpen(false);
            }}
          >
            Cancel
          </Button>
          {linkError !== null && (
            <p className="vl-editor__link-error" role="alert">
              {linkError}
            </p>
          )}
        </div>
      )}
      <div
        ref={areaRef}
        id={field?.controlId}
        className={empty ? 'vl-editor__area is-empty' : 'vl-editor__area'}
        role="textbox"
        aria-multiline="true"
        aria-label={ariaLabel}
        aria-describedby={field?.describedBy}
        aria-placeholder={placeholder}
        aria-disabled={disabled || undefined}
        data-placeholder={placeholder}
        contentEditable={!disabled}
        suppressContentEditableWarning
        tabIndex={0}
        style={{ minHeight }}
        onInput={report}
        onPaste={onPaste}
      />
    </div>
  );
}
