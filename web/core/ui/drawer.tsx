import { X } from 'lucide-react';
import { useId, useRef, type MouseEvent, type ReactNode } from 'react';
import { createPortal } from 'react-dom';

import { useDialogStack } from './dialog-stack';
import { useModalFocus } from './use-modal-focus';

import './overlay.css';

export interface DrawerProps {
  open: boolean;
  onClose: () => void;
  title: ReactNode;
  subtitle?: ReactNode;
  children?: ReactNode;
  footer?: ReactNode;
  /** Width of the panel in pixels. */
  width?: number;
}

/** A panel at the side over a backdrop; a press on the backdrop, the close button or Escape closes it. */
export function Drawer({
  open,
  onClose,
  title,
  subtitle,
  children,
  footer,
  width = 520,
}: DrawerProps) {
  const titleId = useId();
  const panel = useRef<HTMLDivElement>(null);
  useDialogStack(open, onClose);
  useModalFocus(panel, open);

  if (!open) return null;

  const onBackdrop = (event: MouseEvent) => {
    if (event.target === event.currentTarget) onClose();
  };

  return createPortal(
    <div className="vl-backdrop" onMouseDown={onBackdrop}>
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        className="vl-drawer"
        style={{ width }}
        onMouseDown={(event) => {
          event.stopPropagation();
        }}
      >
        <header className="vl-drawer__header">
          <div>
            <h2 id={titleId} className="vl-drawer__title">
              {title}
            </h2>
            {subtitle !== undefined && <p className="vl-drawer__subtitle">{subtitle}</p>}
          </div>
          <button type="button" className="vl-icon-button" aria-label="Close" onClick={onClose}>
            <X size={18} aria-hidden="true" />
          </button>
        </header>
        <div className="vl-drawer__body">{children}</div>
        {footer !== undefined && <footer className="vl-drawer__footer">{footer}</footer>}
      </div>
    </div>,
    document.body,
  );
}
