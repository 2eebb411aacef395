#!/usr/bin/env node
// Runs after `vite build`. The shell serves the pages under a Content-Security-Policy that lets an
// inline script or style run only when its SHA-256 is listed. This check finds every inline script
// and style in the built HTML, fails the build on any that csp-allowed.json does not list, and
// writes the hashes it found to dist/csp-hashes.json for the shell's asset generator. Inline event
// handlers and style attributes are refused outright: a CSP hash cannot allow them.

import { createHash } from 'node:crypto';
import { readdir, readFile, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { parse } from 'parse5';

/** @typedef {import('parse5').DefaultTreeAdapterTypes.Node} Node */
/** @typedef {import('parse5').DefaultTreeAdapterTypes.Element} Element */
/** @typedef {{ script: string[], style: string[] }} CspSources */
/** @typedef {{ kind: 'script' | 'style', text: string, source: string }} InlineText */
/** @typedef {{ kind: 'handler' | 'style-attribute', element: string, attribute: string, value: string }} InlineAttribute */
/** @typedef {InlineText | InlineAttribute} Finding */

const SNIPPET_LENGTH = 80;

/**
 * The CSP source expression that allows exactly this inline text.
 * @param {string} text
 * @returns {string}
 */
export function cspSource(text) {
  return `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;
}

/**
 * @param {Node} node
 * @returns {node is Element}
 */
function isElement(node) {
  return 'tagName' in node;
}

/**
 * @param {Element} element
 * @returns {string}
 */
function textOf(element) {
  return element.childNodes.map((child) => ('value' in child ? child.value : '')).join('');
}

/**
 * Every inline script, style element, event-handler attribute and style attribute in one HTML
 * document, in document order. The text of a script or style is exactly what a browser hashes.
 * @param {string} html
 * @returns {Finding[]}
 */
export function findInline(html) {
  /** @type {Finding[]} */
  const findings = [];
  /** @param {Node} node */
  const visit = (node) => {
    if (isElement(node)) {
      for (const attr of node.attrs) {
        if (/^on[a-z]+$/i.test(attr.name)) {
          findings.push({
            kind: 'handler',
            element: node.tagName,
            attribute: attr.name,
            value: attr.value,
          });
        } else if (attr.name.toLowerCase() === 'style') {
          findings.push({
            kind: 'style-attribute',
            element: node.tagName,
            attribute: attr.name,
            value: attr.value,
          });
        }
      }
      if (node.tagName === 'script') {
        const external = node.attrs.some((attr) => attr.name === 'src' || attr.name === 'href');
        const text = textOf(node);
        // An empty inline script is never run, so the browser never checks it against the policy.
        if (!external && text !== '')
          findings.push({ kind: 'script', text, source: cspSource(text) });
      } else if (node.tagName === 'style') {
        const text = textOf(node);
        findings.push({ kind: 'style', text, source: cspSource(text) });
      }
      if ('content' in node) visit(node.content);
    }
    if ('childNodes' in node) node.childNodes.forEach(visit);
  };
  visit(parse(html));
  return findings;
}

/**
 * @param {string} text
 * @returns {string}
 */
function snippet(text) {
  const flat = text.replace(/\s+/g, ' ').trim();
  return flat.length > SNIPPET_LENGTH ? `${flat.slice(0, SNIPPET_LENGTH)}…` : flat;
}

/**
 * @param {string} file
 * @param {Finding} finding
 * @param {CspSources} allowed
 * @returns {string | undefined} the problem, or nothing when the finding is allowed
 */
function problemWith(file, finding, allowed) {
  switch (finding.kind) {
    case 'script':
    case 'style':
      if (allowed[finding.kind].includes(finding.source)) return undefined;
      return (
        `${file}: inline <${finding.kind}> ${finding.source} is not listed in csp-allowed.json: ` +
        `"${snippet(finding.text)}"`
      );
    case 'handler':
      return (
        `${file}: <${finding.element} ${finding.attribute}="${snippet(finding.value)}"> is an ` +
        'inline event handler, which no CSP hash can allow; attach the listener from a script file'
      );
    case 'style-attribute':
      return (
        `${file}: <${finding.element} style="${snippet(finding.value)}"> is an inline style ` +
        'attribute, which no CSP hash can allow; move it into a stylesheet'
      );
  }
}

/**
 * @param {string} dir
 * @returns {Promise<string[]>}
 */
async function htmlFilesUnder(dir) {
  const entries = await readdir(dir, { recursive: true, withFileTypes: true });
  return entries
    .filter((entry) => entry.isFile() && /\.html?$/i.test(entry.name))
    .map((entry) => path.join(entry.parentPath, entry.name))
    .sort();
}

/**
 * Reads csp-allowed.json, refusing anything but two lists of CSP hash sources.
 * @param {string} file
 * @returns {Promise<CspSources>}
 */
export async function readAllowed(file) {
  /** @type {unknown} */
  let data;
  try {
    data = JSON.parse(await readFile(file, 'utf8'));
  } catch (error) {
    throw new Error(`${file}: cannot read the allowed inline hashes: ${String(error)}`, {
      cause: error,
    });
  }
  /** @type {CspSources} */
  const allowed = { script: [], style: [] };
  for (const kind of /** @type {const} */ (['script', 'style'])) {
    /** @type {unknown} */
    const list = typeof data === 'object' && data !== null ? Reflect.get(data, kind) : undefined;
    if (!Array.isArray(list)) {
      throw new Error(`${file}: "${kind}" must be a list of 'sha256-...' sources`);
    }
    for (const entry of list) {
      if (typeof entry !== 'string' || !/^'sha256-[A-Za-z0-9+/]+={0,2}'$/.test(entry)) {
        throw new Error(
          `${file}: ${JSON.stringify(entry)} in "${kind}" is not a 'sha256-<base64>' source ` +
            '(the quotes belong to it)',
        );
      }
      allowed[kind].push(entry);
    }
  }
  return allowed;
}

/**
 * Checks every HTML file under `distDir`.
 * @param {string} distDir
 * @param {CspSources} allowed
 * @returns {Promise<{ found: CspSources, problems: string[] }>}
 */
export async function checkDist(distDir, allowed) {
  /** @type {{ script: Set<string>, style: Set<string> }} */
  const found = { script: new Set(), style: new Set() };
  /** @type {string[]} */
  const problems = [];
  const files = await htmlFilesUnder(distDir);
  if (files.length === 0) problems.push(`${distDir}: no HTML file found; did the build run?`);
  for (const file of files) {
    const shown = path.relative(process.cwd(), file) || file;
    for (const finding of findInline(await readFile(file, 'utf8'))) {
      if (finding.kind === 'script' || finding.kind === 'style')
        found[finding.kind].add(finding.source);
      const problem = problemWith(shown, finding, allowed);
      if (problem !== undefined) problems.push(problem);
    }
  }
  return { found: { script: [...found.script].sort(), style: [...found.style].sort() }, problems };
}

/**
 * @param {string} distDir
 * @param {string} allowedFile
 * @returns {Promise<string[]>} the problems; empty when dist/csp-hashes.json was written
 */
export async function run(distDir, allowedFile) {
  const hashesFile = path.join(distDir, 'csp-hashes.json');
  // A stale file from an earlier build must not outlive a failed check.
  await rm(hashesFile, { force: true });
  let allowed;
  try {
    allowed = await readAllowed(allowedFile);
  } catch (error) {
    return [error instanceof Error ? error.message : String(error)];
  }
  const { found, problems } = await checkDist(distDir, allowed);
  if (problems.length === 0) await writeFile(hashesFile, `${JSON.stringify(found, null, 2)}\n`);
  return problems;
}

if (
  process.argv[1] !== undefined &&
  path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)
) {
  const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
  const distDir = path.resolve(process.argv[2] ?? path.join(webDir, 'dist'));
  const allowedFile = path.resolve(process.argv[3] ?? path.join(webDir, 'csp-allowed.json'));
  const problems = await run(distDir, allowedFile);
  if (problems.length > 0) {
    const count = problems.length;
    console.error(
      `check-inline: ${count} inline script or style problem${count === 1 ? '' : 's'}:`,
    );
    for (const problem of problems) console.error(`  ${problem}`);
    process.exitCode = 1;
  } else {
    console.log(
      `check-inline: no unlisted inline script or style; wrote ${path.join(distDir, 'csp-hashes.json')}`,
    );
  }
}
