import { describe, expect, it } from 'vitest';

import { safeLinkAddress, sanitizeHtml, storedTextToHtml } from './sanitize-html';

describe('sanitizeHtml', () => {
  it.each([
    [
      'formatting survives',
      '<p><strong>Ana</strong> <em>Kos</em><br>CSM</p>',
      '<p><strong>Ana</strong> <em>Kos</em><br>CSM</p>',
    ],
    [
      'scripts and styles go with their content',
      '<p>Hi<script>alert(1)</script><style>p{}</style></p>',
      '<p>Hi</p>',
    ],
    [
      'event handlers and styles are dropped',
      '<p onclick="x()" style="color:red" class="c">Hi</p>',
      '<p>Hi</p>',
    ],
    [
      'images and frames go',
      'A<img src=x onerror="alert(1)"><iframe src="https://x.test"></iframe>B',
      'AB',
    ],
    [
      'web and mail links stay',
      '<a href="https://acme.test/x" target="_blank">site</a> <a href="mailto:a@b.test">mail</a>',
      '<a href="https://acme.test/x">site</a> <a href="mailto:a@b.test">mail</a>',
    ],
    [
      'script links lose their address',
      '<a href="javascript:alert(1)">x</a><a href=" java\tscript:alert(1)">y</a>',
      '<a>x</a><a>y</a>',
    ],
    [
      'unknown wrappers keep their text',
      '<font color="red"><section>Kind regards</section></font>',
      'Kind regards',
    ],
    [
      'markup in text stays text',
      '&lt;script&gt;x&lt;/script&gt;',
      '&lt;script&gt;x&lt;/script&gt;',
    ],
  ])('%s', (_name, input, expected) => {
    expect(sanitizeHtml(input)).toBe(expected);
  });

  it('accepts only web, mail and phone links', () => {
    expect(safeLinkAddress('https://acme.test')).toBe('https://acme.test');
    expect(safeLinkAddress('tel:+385123')).toBe('tel:+385123');
    expect(safeLinkAddress('data:text/html,<b>x</b>')).toBeNull();
    expect(safeLinkAddress('vbscript:x')).toBeNull();
  });
});

describe('storedTextToHtml', () => {
  it('escapes plain text and keeps its line breaks', () => {
    expect(storedTextToHtml('Ana Kos\nRevenue < $1M & growing')).toBe(
      'Ana Kos<br>Revenue &lt; $1M &amp; growing',
    );
  });

  it('treats angle brackets around a non-tag word as text', () => {
    expect(storedTextToHtml('Sales <EMEA>\r\nTeam')).toBe('Sales &lt;EMEA&gt;<br>Team');
  });

  it('uses HTML as HTML, sanitised', () => {
    expect(storedTextToHtml('<b>Ana</b><img src=x onerror="alert(1)">')).toBe('<b>Ana</b>');
  });

  it('shows nothing for nothing', () => {
    expect(storedTextToHtml(null)).toBe('');
    expect(storedTextToHtml('')).toBe('');
  });
});
