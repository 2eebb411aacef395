import { X } from 'lucide-react';
import { useId, useRef, type MouseEvent, type ReactNode } from 'react';
import { createPortal } from 'react-dom';

import { Button } from './button';
import { useDialogStack } from './dialog-stack';
import { useModalFocus } from './use-modal-focus';

import './overlay.css';

/** "wide" takes 80% of the window, up to 1560 px, for editors that need the room. */
export type DialogSize = 'sm' | 'md' | 'lg' | 'xl' | 'wide';

export interface DialogProps {
  open: boolean;
  onClose: () => void;
  title: ReactNode;
  children?: ReactNode;
  footer?: ReactNode;
  size?: DialogSize;
}

/** A modal box over a backdrop; a press on the backdrop, the close button or Escape closes it. */
export function Dialog({ open, onClose, title, children, footer, size = 'sm' }: DialogProps) {
  const titleId = useId();
  const panel = useRef<HTMLDivElement>(null);
  useDialogStack(open, onClose);
  useModalFocus(panel, open);

  if (!open) return null;

  const onBackdrop = (event: MouseEvent) => {
    if (event.target === event.currentTarget) onClose();
  };

  return createPortal(
    <div className="vl-backdrop vl-backdrop--centred" onMouseDown={onBackdrop}>
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        className={`vl-dialog vl-dialog--${size}`}
        onMouseDown={(event) => {
          event.stopPropagation();
        }}
      >
        <header className="vl-dialog__header">
          <h2 id={titleId} className="vl-dialog__title">
            {title}
          </h2>
          <button
            type="button"
            className="vl-icon-button"
            aria-label="Close dialog"
            onClick={onClose}
          >
            <X size={18} aria-hidden="true" />
          </button>
        </header>
        <div className="vl-dialog__body">{children}</div>
        {footer !== undefined && <footer className="vl-dialog__footer">{footer}</footer>}
      </div>
    </div>,
    document.body,
  );
}

export interface DialogActionsProps {
  onCancel: () => void;
  /** The label of the dialog's one action. */
  action: ReactNode;
  onAction: () => void;
  disabled?: boolean;
  loading?: boolean;
}

/** The usual footer of a dialog: "Cancel", then its one action. */
export function DialogActions({
  onCancel,
  action,
  onAction,
  disabled,
  loading,
}: DialogActionsProps) {
  return (
    <>
      <Button variant="ghost" onClick={onCancel}>
        Cancel
      </Button>
      <Button variant="primary" disabled={disabled} loading={loading} onClick={onAction}>
        {action}
      </Button>
    </>
  );
}
