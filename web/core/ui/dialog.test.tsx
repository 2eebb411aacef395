import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';

import { Button } from './button';
import { ConfirmDialog } from './confirm-dialog';
import { Dialog } from './dialog';
import { Drawer } from './drawer';
import { SingleSelect } from './single-select';

/** A drawer whose delete button asks for confirmation, the way list screens use them together. */
function DrawerWithConfirm({ onDelete }: { onDelete: () => void }) {
  const [drawerOpen, setDrawerOpen] = useState(false);
  const [confirmOpen, setConfirmOpen] = useState(false);
  return (
    <>
      <Button
        onClick={() => {
          setDrawerOpen(true);
        }}
      >
        Open details
      </Button>
      <Drawer
        open={drawerOpen}
        onClose={() => {
          setDrawerOpen(false);
        }}
        title="Account details"
        subtitle="Acme Corp"
      >
        <Button
          variant="danger"
          onClick={() => {
            setConfirmOpen(true);
          }}
        >
          Delete account
        </Button>
        <ConfirmDialog
          open={confirmOpen}
          title="Delete account?"
          message="This cannot be undone."
          confirmLabel="Delete"
          danger
          onCancel={() => {
            setConfirmOpen(false);
          }}
          onConfirm={onDelete}
        />
      </Drawer>
    </>
  );
}

describe('dialog stack', () => {
  it('closes only the topmost on Escape: first the confirm, then the drawer', async () => {
    const user = userEvent.setup();
    render(<DrawerWithConfirm onDelete={vi.fn()} />);

    await user.click(screen.getByRole('button', { name: 'Open details' }));
    await user.click(screen.getByRole('button', { name: 'Delete account' }));
    expect(screen.getByRole('dialog', { name: 'Delete account?' })).toBeInTheDocument();
    expect(screen.getByRole('dialog', { name: 'Account details' })).toBeInTheDocument();

    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog', { name: 'Delete account?' })).not.toBeInTheDocument();
    expect(screen.getByRole('dialog', { name: 'Account details' })).toBeInTheDocument();

    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();

    // Focus went back where it was before each one opened.
    expect(screen.getByRole('button', { name: 'Open details' })).toHaveFocus();
  });

  it('lets the drawer answer Escape again once the confirm has been cancelled by its button', async () => {
    const user = userEvent.setup();
    render(<DrawerWithConfirm onDelete={vi.fn()} />);
    await user.click(screen.getByRole('button', { name: 'Open details' }));
    await user.click(screen.getByRole('button', { name: 'Delete account' }));
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.getAllByRole('dialog')).toHaveLength(1);
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
  });

  it('lets an open picker menu inside a dialog take Escape before the dialog', async () => {
    const user = userEvent.setup();
    const onClose = vi.fn();
    render(
      <Dialog open onClose={onClose} title="Assign owner">
        <SingleSelect
          label="Owner"
          options={[{ value: 'ana', label: 'Ana' }]}
          value={null}
          onChange={vi.fn()}
        />
      </Dialog>,
    );
    await user.click(screen.getByRole('button', { name: 'Owner: Select…' }));
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('listbox')).not.toBeInTheDocument();
    expect(onClose).not.toHaveBeenCalled();
    await user.keyboard('{Escape}');
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe('Dialog', () => {
  function renderDialog() {
    const onClose = vi.fn();
    render(
      <Dialog open onClose={onClose} title="Rename board" footer={<Button>Save</Button>}>
        <p>Body text</p>
      </Dialog>,
    );
    return onClose;
  }

  it('closes from the close button and the backdrop, not from a press inside', async () => {
    const user = userEvent.setup();
    const onClose = renderDialog();
    const dialog = screen.getByRole('dialog', { name: 'Rename board' });

    await user.click(screen.getByText('Body text'));
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(onClose).not.toHaveBeenCalled();

    await user.click(screen.getByRole('button', { name: 'Close dialog' }));
    expect(onClose).toHaveBeenCalledTimes(1);

    const backdrop = dialog.parentElement;
    if (backdrop === null) throw new Error('dialog has no backdrop');
    await user.click(backdrop);
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('draws nothing while closed', () => {
    render(
      <Dialog open={false} onClose={vi.fn()} title="Hidden">
        x
      </Dialog>,
    );
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
  });
});

describe('Drawer', () => {
  it('closes from its "Close" button and the backdrop', async () => {
    const user = userEvent.setup();
    const onClose = vi.fn();
    render(
      <Drawer open onClose={onClose} title="Filters" subtitle="Narrow the list">
        <p>Inside</p>
      </Drawer>,
    );
    const drawer = screen.getByRole('dialog', { name: 'Filters' });
    expect(drawer).toHaveTextContent('Narrow the list');

    await user.click(screen.getByText('Inside'));
    expect(onClose).not.toHaveBeenCalled();
    await user.click(screen.getByRole('button', { name: 'Close' }));
    const backdrop = drawer.parentElement;
    if (backdrop === null) throw new Error('drawer has no backdrop');
    await user.click(backdrop);
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});

describe('ConfirmDialog', () => {
  it('offers "Cancel" and the default "Confirm"', async () => {
    const user = userEvent.setup();
    const onCancel = vi.fn();
    const onConfirm = vi.fn();
    render(
      <ConfirmDialog
        open
        title="Archive card?"
        message="It moves to the archive."
        onCancel={onCancel}
        onConfirm={onConfirm}
      />,
    );
    expect(screen.getByRole('dialog', { name: 'Archive card?' })).toHaveTextContent(
      'It moves to the archive.',
    );
    await user.click(screen.getByRole('button', { name: 'Confirm' }));
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(onConfirm).toHaveBeenCalledTimes(1);
    expect(onCancel).toHaveBeenCalledTimes(1);
  });

  it('disables the confirm button and shows progress while loading', async () => {
    const user = userEvent.setup();
    const onConfirm = vi.fn();
    render(
      <ConfirmDialog
        open
        title="Delete?"
        message="Gone for good."
        confirmLabel="Delete"
        danger
        loading
        onCancel={vi.fn()}
        onConfirm={onConfirm}
      />,
    );
    const confirm = screen.getByRole('button', { name: 'Delete' });
    expect(confirm).toBeDisabled();
    expect(confirm).toHaveAttribute('aria-busy', 'true');
    await user.click(confirm);
    expect(onConfirm).not.toHaveBeenCalled();
  });
});
