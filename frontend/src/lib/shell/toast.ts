// The toast service: toasts stand at the bottom centre of the window (the
// root layout places the Toaster). `id` replaces a toast in place, `duration:
// Infinity` keeps it until replaced or dismissed; loading toasts stay too.
export { toast } from 'svelte-sonner';
