import { CircleAlert, CircleCheck, Info, TriangleAlert, X, type LucideIcon } from 'lucide-react';

import { useUiStore, type ToastKind } from './ui-store';

import './toast-host.css';

const kindIcons: Record<ToastKind, LucideIcon> = {
  success: CircleCheck,
  error: CircleAlert,
  info: Info,
  warning: TriangleAlert,
};

/** The visible toasts, announced politely; mounted once beside the app, even before start-up ends. */
export function ToastHost() {
  const toasts = useUiStore((state) => state.toasts);
  const dismissToast = useUiStore((state) => state.dismissToast);

  return (
    <div className="vl-toast-host" role="region" aria-label="Notifications" aria-live="polite">
      {toasts.map((toast) => {
        const Icon = kindIcons[toast.kind];
        return (
          <div key={toast.id} className={`vl-toast vl-toast--${toast.kind}`}>
            <Icon className="vl-toast__icon" size={18} aria-hidden="true" />
            <div className="vl-toast__text">
              <p className="vl-toast__title">{toast.title}</p>
              {toast.message !== undefined && toast.message !== '' && (
                <p className="vl-toast__message">{toast.message}</p>
              )}
            </div>
            <button
              type="button"
              className="vl-icon-button vl-toast__dismiss"
              aria-label="Dismiss"
              onClick={() => {
                dismissToast(toast.id);
              }}
            >
              <X size={16} aria-hidden="true" />
            </button>
          </div>
        );
      })}
    </div>
  );
}
