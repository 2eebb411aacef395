// @vitest-environment node
import { execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { findInline, readAllowed, run } from './check-inline.mjs';

// Known vectors: the first is the classic example of a CSP hash source; all three were computed
// with openssl, not with the code under test.
const HELLO = "alert('Hello, world.');";
const HELLO_SOURCE = "'sha256-qznLcsROx4GACP2dm0UCKCzCG+HiZ1guq6ZZDob/Tng='";
const A_NEWLINE_B_SOURCE = "'sha256-fhj3NzEbLcOy8mndeDlrA1HxT7Zu+oefdoyyMYGIPHg='";
const RED_BODY = 'body{color:red}';
const RED_BODY_SOURCE = "'sha256-FcQqt3aNlV7AZnGV4zkQRVeCeJOxbMPnQSx258L803E='";

const page = (head: string, body = '') =>
  `<!doctype html><html><head>${head}</head><body>${body}</body></html>`;

describe('findInline', () => {
  it.each([
    ['an external script', page('<script type="module" src="/assets/index-1.js"></script>'), []],
    ['a stylesheet link', page('<link rel="stylesheet" href="/assets/index-1.css">'), []],
    ['an empty inline script', page('<script></script>'), []],
    ['a script inside a comment', page(`<!-- <script>${HELLO}</script> -->`), []],
    ['an inline script', page(`<script>${HELLO}</script>`), [['script', HELLO_SOURCE]]],
    [
      'an inline module script',
      page(`<script type="module">${HELLO}</script>`),
      [['script', HELLO_SOURCE]],
    ],
    [
      'a script with CRLF line ends, hashed as the browser normalises it',
      page('<script>a\r\nb</script>'),
      [['script', A_NEWLINE_B_SOURCE]],
    ],
    [
      'a script inside a template',
      page('', `<template><script>${HELLO}</script></template>`),
      [['script', HELLO_SOURCE]],
    ],
    ['a style element', page(`<style>${RED_BODY}</style>`), [['style', RED_BODY_SOURCE]]],
    [
      'an event handler attribute',
      page('', '<img src="x.png" onerror="go()">'),
      [['handler', 'go()']],
    ],
    ['an upper-case handler', page('', '<BODY ONLOAD="init()"></BODY>'), [['handler', 'init()']]],
    [
      'a style attribute',
      page('', '<div style="color:red"></div>'),
      [['style-attribute', 'color:red']],
    ],
  ])('%s', (_label, html, expected) => {
    const found = findInline(html).map((finding) =>
      'source' in finding ? [finding.kind, finding.source] : [finding.kind, finding.value],
    );
    expect(found).toEqual(expected);
  });
});

describe('checking a build', () => {
  let dir: string;
  let dist: string;
  let allowedFile: string;

  beforeEach(async () => {
    dir = await mkdtemp(path.join(tmpdir(), 'check-inline-'));
    dist = path.join(dir, 'dist');
    allowedFile = path.join(dir, 'csp-allowed.json');
    await mkdir(path.join(dist, 'nested'), { recursive: true });
    await writeFile(
      path.join(dist, 'index.html'),
      page('<script type="module" src="/a.js"></script>'),
    );
    await writeFile(path.join(dist, 'csp-hashes.json'), '{"script": ["stale"], "style": []}');
  });

  afterEach(async () => {
    await rm(dir, { recursive: true, force: true });
  });

  const allow = (allowed: unknown) => writeFile(allowedFile, JSON.stringify(allowed));
  const hashesWritten = async () =>
    JSON.parse(await readFile(path.join(dist, 'csp-hashes.json'), 'utf8')) as unknown;

  it('passes a clean build and records that nothing is inline', async () => {
    await allow({ script: [], style: [] });
    expect(await run(dist, allowedFile)).toEqual([]);
    expect(await hashesWritten()).toEqual({ script: [], style: [] });
  });

  it('refuses an unlisted inline script, naming the file and the snippet', async () => {
    await allow({ script: [], style: [] });
    await writeFile(path.join(dist, 'nested', 'page.html'), page(`<script>${HELLO}</script>`));

    const problems = await run(dist, allowedFile);
    expect(problems).toHaveLength(1);
    expect(problems[0]).toContain(path.join('nested', 'page.html'));
    expect(problems[0]).toContain(HELLO_SOURCE);
    expect(problems[0]).toContain(`"${HELLO}"`);
    expect(existsSync(path.join(dist, 'csp-hashes.json'))).toBe(false);
  });

  it('passes inline script and style whose hashes are allowed, and records them', async () => {
    await allow({ script: [HELLO_SOURCE], style: [RED_BODY_SOURCE] });
    await writeFile(
      path.join(dist, 'index.html'),
      page(`<style>${RED_BODY}</style><script>${HELLO}</script>`, `<script>${HELLO}</script>`),
    );

    expect(await run(dist, allowedFile)).toEqual([]);
    expect(await hashesWritten()).toEqual({ script: [HELLO_SOURCE], style: [RED_BODY_SOURCE] });
  });

  it('refuses a handler attribute even when its text is an allowed hash', async () => {
    await allow({ script: [HELLO_SOURCE], style: [] });
    await writeFile(
      path.join(dist, 'index.html'),
      page('', `<button onclick="${HELLO}">Go</button>`),
    );

    const problems = await run(dist, allowedFile);
    expect(problems).toEqual([expect.stringMatching(/<button onclick=.*inline event handler/)]);
    expect(existsSync(path.join(dist, 'csp-hashes.json'))).toBe(false);
  });

  it.each([
    [
      'a hash without its quotes',
      { script: ['sha256-qznLcsROx4GACP2dm0UCKCzCG+HiZ1guq6ZZDob/Tng='], style: [] },
    ],
    ['a missing list', { script: [] }],
    ['a list that is not a list', { script: 'none', style: [] }],
  ])('refuses an allowed-hashes file with %s', async (_label, allowed) => {
    await allow(allowed);
    await expect(readAllowed(allowedFile)).rejects.toThrow(allowedFile);
    expect(await run(dist, allowedFile)).toEqual([expect.stringContaining(allowedFile)]);
  });
});

describe('the command', () => {
  const script = fileURLToPath(new URL('./check-inline.mjs', import.meta.url));
  let dir: string;

  beforeEach(async () => {
    dir = await mkdtemp(path.join(tmpdir(), 'check-inline-cli-'));
    await writeFile(path.join(dir, 'allowed.json'), '{"script": [], "style": []}');
  });

  afterEach(async () => {
    await rm(dir, { recursive: true, force: true });
  });

  it.each([
    [
      'fails the build on an inline script',
      `<script>${HELLO}</script>`,
      1,
      `index.html: inline <script> ${HELLO_SOURCE} is not listed`,
    ],
    ['passes a build without one', '<script src="/a.js"></script>', 0, 'no unlisted inline script'],
  ])('%s', async (_label, head, exitCode, message) => {
    await writeFile(path.join(dir, 'index.html'), page(head));
    const result = await promisify(execFile)(process.execPath, [
      script,
      dir,
      path.join(dir, 'allowed.json'),
    ]).then(
      ({ stdout }) => ({ code: 0, output: stdout }),
      (error: unknown) => {
        const failed = error as { code: number; stderr: string };
        return { code: failed.code, output: failed.stderr };
      },
    );
    expect(result.code).toBe(exitCode);
    expect(result.output).toContain(message);
  });
});
