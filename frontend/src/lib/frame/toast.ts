// The page's toasts, made once by the page's root and handed to every object
// that shows one: toasts stand at the bottom centre of the window (the
// root layout places the Toaster). `id` replaces a toast in place, `duration:
// Infinity` keeps it until replaced or dismissed; loading toasts stay too.
//
// Texts from outside servers reach toasts, so a text already on screen is not
// added again and at most MAX_TOASTS are kept (the oldest go first).
import { toast as sonner, type ExternalToast } from 'svelte-sonner';

export const MAX_TOASTS = 20;

export type Show = (message: string, data?: ExternalToast) => string | number;

function bounded(show: Show): Show {
  return (message, data) => {
    if (data?.id === undefined) {
      const same = sonner.getActiveToasts().find((t) => t.title === message);
      if (same) return same.id;
    }
    const id = show(message, data);
    // Newest first.
    for (const old of sonner.getActiveToasts().slice(MAX_TOASTS)) sonner.dismiss(old.id);
    return id;
  };
}

/** The toasts as the page's objects show them; each answers the toast's id. */
export interface PageToasts {
  success: Show;
  info: Show;
  warning: Show;
  error: Show;
  loading: Show;
  /** The toast of `id`, or every toast. */
  dismiss(id?: string | number): unknown;
}

export function createPageToasts(): PageToasts {
  return {
    success: bounded(sonner.success),
    info: bounded(sonner.info),
    warning: bounded(sonner.warning),
    error: bounded(sonner.error),
    loading: bounded(sonner.loading),
    dismiss: sonner.dismiss,
  };
}
