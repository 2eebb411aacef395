import { fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';

import { RichTextEditor } from './rich-text-editor';
import { storedTextToHtml } from './sanitize-html';

function clipboard(data: Record<string, string>) {
  return {
    clipboardData: { getData: (type: string) => data[type] ?? '', types: Object.keys(data) },
  };
}

function Harness({ initial, onChange }: { initial: string; onChange: (html: string) => void }) {
  const [value, setValue] = useState(initial);
  return (
    <>
      <RichTextEditor
        aria-label="Body"
        placeholder="Write here"
        value={value}
        onChange={(html) => {
          setValue(html);
          onChange(html);
        }}
      />
      <button
        type="button"
        onClick={() => {
          setValue('<p>Reset</p>');
        }}
      >
        Replace
      </button>
    </>
  );
}

describe('RichTextEditor', () => {
  it('shows the value sanitised and reports nothing until the user edits', () => {
    const onChange = vi.fn();
    render(
      <Harness
        initial={'<p>Hi<script>alert(1)</script></p><a href="javascript:x">y</a>'}
        onChange={onChange}
      />,
    );
    const area = screen.getByRole('textbox', { name: 'Body' });
    expect(area.innerHTML).toBe('<p>Hi</p><a>y</a>');
    expect(area).toHaveAttribute('contenteditable', 'true');
    expect(onChange).not.toHaveBeenCalled();
  });

  it('pastes HTML through the sanitiser and plain text as escaped lines', () => {
    const onChange = vi.fn();
    render(<Harness initial="" onChange={onChange} />);
    const area = screen.getByRole('textbox', { name: 'Body' });
    expect(area).toHaveClass('is-empty');

    fireEvent.paste(
      area,
      clipboard({ 'text/html': '<b onmouseover="x()">Bold</b><img src=x onerror="y()">' }),
    );
    expect(onChange).toHaveBeenLastCalledWith('<b>Bold</b>');
    expect(area).not.toHaveClass('is-empty');

    fireEvent.paste(area, clipboard({ 'text/plain': 'a < b\nnext' }));
    expect(onChange).toHaveBeenLastCalledWith('<b>Bold</b>a &lt; b<br>next');
  });

  it('takes a new value from outside, and reports "" once emptied', () => {
    const onChange = vi.fn();
    render(<Harness initial="<p>Old</p>" onChange={onChange} />);
    const area = screen.getByRole('textbox', { name: 'Body' });
    fireEvent.click(screen.getByRole('button', { name: 'Replace' }));
    expect(area.innerHTML).toBe('<p>Reset</p>');

    area.innerHTML = '<br>';
    fireEvent.input(area);
    expect(onChange).toHaveBeenLastCalledWith('');
  });

  it('reports a line without tags so that, once stored, it reads back as typed', () => {
    const onChange = vi.fn<(html: string) => void>();
    render(<Harness initial="" onChange={onChange} />);
    const area = screen.getByRole('textbox', { name: 'Body' });
    const shown = document.createElement('div');
    // The editable area as the browser leaves it after typing one line.
    for (const typed of ['Tom &amp; Jerry &lt;EMEA&gt;', 'Ana&nbsp; Kos', 'Ana Kos']) {
      area.innerHTML = typed;
      fireEvent.input(area);
      // Stored as reported, then shown the way stored text is shown.
      shown.innerHTML = storedTextToHtml(onChange.mock.lastCall?.[0]);
      expect(shown.textContent).toBe(area.textContent);
    }
    expect(onChange).toHaveBeenLastCalledWith('Ana Kos');
  });

  it('adds only web, mail and phone links', async () => {
    const onChange = vi.fn();
    const user = userEvent.setup();
    render(<Harness initial="" onChange={onChange} />);

    await user.click(screen.getByRole('button', { name: 'Link' }));
    const address = screen.getByRole('textbox', { name: 'Link address' });
    await user.clear(address);
    await user.type(address, 'javascript:alert(1){Enter}');
    expect(screen.getByRole('alert')).toHaveTextContent(
      'Enter a web, mail or phone address (https://, mailto: or tel:).',
    );
    expect(onChange).not.toHaveBeenCalled();

    await user.clear(address);
    await user.type(address, 'acme.test/help');
    await user.click(screen.getByRole('button', { name: 'Add link' }));
    expect(onChange).toHaveBeenLastCalledWith(
      '<a href="https://acme.test/help">https://acme.test/help</a>',
    );
    expect(screen.queryByRole('group', { name: 'Add a link' })).not.toBeInTheDocument();
  });
});
