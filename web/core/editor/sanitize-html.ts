// Mail HTML reaches the page from many hands: pasted from other programs, stored by other clients,
// written by the editor itself. Before any of it is put into the page it is rebuilt from an allow-list:
// formatting and links survive, anything that runs, loads or restyles the page does not.

// Kept as they are (attributes aside).
const ALLOWED_TAGS = new Set([
  'a',
  'b',
  'blockquote',
  'br',
  'code',
  'div',
  'em',
  'h1',
  'h2',
  'h3',
  'h4',
  'hr',
  'i',
  'li',
  'ol',
  'p',
  'pre',
  's',
  'small',
  'span',
  'strike',
  'strong',
  'sub',
  'sup',
  'u',
  'ul',
]);

// Dropped together with everything inside them: their content is code, metadata or controls, never text
// the writer meant to keep.
const DROPPED_TAGS = new Set([
  'applet',
  'audio',
  'base',
  'button',
  'canvas',
  'embed',
  'form',
  'frame',
  'frameset',
  'head',
  'iframe',
  'img',
  'input',
  'link',
  'math',
  'meta',
  'noscript',
  'object',
  'option',
  'picture',
  'script',
  'select',
  'source',
  'style',
  'svg',
  'template',
  'textarea',
  'title',
  'video',
]);

const SAFE_LINK = /^(https?:|mailto:|tel:)/i;

/** A link address the editor keeps: web, mail and phone links only; null for anything else. */
export function safeLinkAddress(address: string): string | null {
  // Browsers ignore control characters and blanks inside a scheme ("java\tscript:"), so they go first.
  // eslint-disable-next-line no-control-regex
  const cleaned = address.replace(/[\u0000-\u0020\u007f]+/g, '');
  return SAFE_LINK.test(cleaned) ? address.trim() : null;
}

function copyChildren(source: Node, target: Node, document: Document): void {
  for (const child of Array.from(source.childNodes)) {
    const copy = cleanNode(child, document);
    if (copy !== null) target.appendChild(copy);
  }
}

function cleanNode(node: Node, document: Document): Node | null {
  if (node.nodeType === Node.TEXT_NODE) return document.createTextNode(node.textContent ?? '');
  if (node.nodeType !== Node.ELEMENT_NODE) return null;
  const element = node as Element;
  const tag = element.localName.toLowerCase();
  if (DROPPED_TAGS.has(tag)) return null;
  if (!ALLOWED_TAGS.has(tag)) {
    // Unknown wrappers (font, table cells, sections) give up their markup and keep their text.
    const fragment = document.createDocumentFragment();
    copyChildren(element, fragment, document);
    if (tag === 'td' || tag === 'th') fragment.appendChild(document.createTextNode(' '));
    if (tag === 'tr' || tag === 'table') fragment.appendChild(document.createElement('br'));
    return fragment;
  }
  const copy = document.createElement(tag);
  if (tag === 'a') {
    const href = safeLinkAddress(element.getAttribute('href') ?? '');
    if (href !== null) copy.setAttribute('href', href);
    const title = element.getAttribute('title');
    if (title !== null) copy.setAttribute('title', title);
  }
  copyChildren(element, copy, document);
  return copy;
}

/** `html` rebuilt from the allow-list: tags, attributes and link schemes that are safe to show. */
export function sanitizeHtml(html: string): string {
  if (html === '') return '';
  // A parsed document that is never attached runs no script and loads nothing.
  const parsed = new DOMParser().parseFromString(html, 'text/html');
  const container = document.createElement('div');
  copyChildren(parsed.body, container, document);
  return container.innerHTML;
}

/** Plain text as HTML: markup characters escaped, line breaks as <br>. */
export function textToHtml(text: string): string {
  return text
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/\r\n|\r|\n/g, '<br>');
}

// Real element names only: a text such as "Sales <EMEA>" is prose with angle brackets, not markup.
const HTML_TAG =
  /<\/?(a|b|blockquote|body|br|center|code|div|em|font|h[1-6]|head|hr|html|i|iframe|img|li|link|meta|ol|p|pre|s|script|small|span|strike|strong|style|sub|sup|svg|table|tbody|td|th|thead|tr|u|ul)(\s[^>]*)?\/?>/i;

/** Whether the text holds an HTML tag, so it is markup rather than plain text. */
export function containsHtmlTag(text: string): boolean {
  return HTML_TAG.test(text);
}

/**
 * Stored text of a field that takes HTML or plain text, ready to show: markup is sanitised, plain text
 * escaped with its line breaks kept.
 */
export function storedTextToHtml(value: string | null | undefined): string {
  if (value === null || value === undefined || value === '') return '';
  return containsHtmlTag(value) ? sanitizeHtml(value) : textToHtml(value);
}
