import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';

export type ToastKind = 'success' | 'error' | 'info' | 'warning';

export interface Toast {
  id: number;
  kind: ToastKind;
  title: string;
  message?: string;
  /** Milliseconds the toast stays visible; errors default to 7 s, the other kinds to 4 s. */
  timeout?: number;
}

export type ToastInput = Omit<Toast, 'id'>;

export type Theme = 'light' | 'dark';

export interface UiState {
  theme: Theme;
  /** The visible toasts, oldest first. */
  toasts: Toast[];
  paletteOpen: boolean;
  setTheme: (theme: Theme) => void;
  toggleTheme: () => void;
  /** Shows a toast, unless it is an error whose text an error toast on screen already shows. */
  toast: (toast: ToastInput) => void;
  dismissToast: (id: number) => void;
  setPaletteOpen: (open: boolean) => void;
}

export const UI_STORAGE_KEY = 'vantlock.ui';

const ERROR_LIFETIME_MS = 7000;
const DEFAULT_LIFETIME_MS = 4000;

// Ids come from one counter for the life of the page, so an id is never reused even after dismissal.
let lastToastId = 0;

/** Sets the attribute the theme's CSS keys on; the stylesheet does the rest. */
export function applyTheme(theme: Theme): void {
  document.documentElement.setAttribute('data-theme', theme);
}

function toastText(toast: ToastInput): string {
  return toast.message ?? toast.title;
}

export const useUiStore = create<UiState>()(
  persist(
    (set, get) => ({
      theme: 'light',
      toasts: [],
      paletteOpen: false,

      setTheme: (theme) => {
        applyTheme(theme);
        set({ theme });
      },
      toggleTheme: () => {
        get().setTheme(get().theme === 'light' ? 'dark' : 'light');
      },

      toast: (input) => {
        if (input.kind === 'error') {
          const text = toastText(input);
          const shown = get().toasts.some((t) => t.kind === 'error' && toastText(t) === text);
          if (shown) return;
        }
        lastToastId += 1;
        const toast: Toast = { ...input, id: lastToastId };
        set((state) => ({ toasts: [...state.toasts, toast] }));
        const lifetime =
          input.timeout ?? (input.kind === 'error' ? ERROR_LIFETIME_MS : DEFAULT_LIFETIME_MS);
        setTimeout(() => {
          get().dismissToast(toast.id);
        }, lifetime);
      },
      dismissToast: (id) => {
        // Leave the state alone when the toast is already gone (its timer fires after a manual dismiss).
        if (!get().toasts.some((t) => t.id === id)) return;
        set((state) => ({ toasts: state.toasts.filter((t) => t.id !== id) }));
      },

      setPaletteOpen: (open) => {
        set({ paletteOpen: open });
      },
    }),
    {
      name: UI_STORAGE_KEY,
      storage: createJSONStorage(() => localStorage),
      partialize: (state) => ({ theme: state.theme }),
      // Keep whatever shape the storage holds from breaking start-up: only a known theme gets through.
      merge: (persisted, current) => {
        const theme = (persisted as { theme?: unknown } | undefined)?.theme;
        return theme === 'light' || theme === 'dark' ? { ...current, theme } : current;
      },
      // Local storage is read synchronously while the store is created, so the stored theme is on the
      // root element as soon as this module has loaded, before anything renders.
      onRehydrateStorage: () => (state) => {
        applyTheme(state?.theme ?? 'light');
      },
    },
  ),
);

function shorthand(kind: ToastKind) {
  return (title: string, message?: string): void => {
    useUiStore.getState().toast(message === undefined ? { kind, title } : { kind, title, message });
  };
}

/** Shorthands for reporting the outcome of an action: `toast.error('Could not save', err.message)`. */
export const toast = {
  success: shorthand('success'),
  error: shorthand('error'),
  info: shorthand('info'),
  warning: shorthand('warning'),
} as const;
