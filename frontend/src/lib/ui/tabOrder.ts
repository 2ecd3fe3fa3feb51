// Tab and Shift+Tab out of a multi-select field. The field closes its list on
// Tab by blurring its input before the browser moves the focus, and the
// browser then starts again from the top of the page (the first tab of the
// screen). The field's wrapper takes the key first and moves the focus itself
// to the page's next or previous tab stop, in document order as the browser would.

const FOCUSABLE = 'a[href], button, input, select, textarea, [tabindex]';

/** The page's tab stops in document order: focusable, enabled, shown, not inert. */
export function tabStops(root: ParentNode): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) =>
      el.tabIndex >= 0 &&
      !(el as HTMLButtonElement).disabled &&
      !(el instanceof HTMLInputElement && el.type === 'hidden') &&
      !el.closest('[inert], [hidden]') &&
      (typeof el.checkVisibility !== 'function' || el.checkVisibility()),
  );
}

/** The stop after `from` (before it when `backwards`); null at either end or for an element that is no stop. */
export function nextTabStop(stops: readonly HTMLElement[], from: Element, backwards: boolean): HTMLElement | null {
  const i = stops.indexOf(from as HTMLElement);
  if (i < 0) return null;
  return stops[backwards ? i - 1 : i + 1] ?? null;
}

/** An attachment for a field's wrapper: Tab from inside it reaches the page's next stop. */
export function keepTabOrder(field: HTMLElement): () => void {
  const onkeydown = (e: KeyboardEvent) => {
    if (e.key !== 'Tab' || e.altKey || e.ctrlKey || e.metaKey || !(e.target instanceof Element)) return;
    const to = nextTabStop(tabStops(field.ownerDocument), e.target, e.shiftKey);
    if (!to) return;
    e.preventDefault();
    to.focus();
  };
  field.addEventListener('keydown', onkeydown, true);
  return () => field.removeEventListener('keydown', onkeydown, true);
}
