// The lobby page's two keys, listened to on the whole window for the page's
// life (so also while the settings screen is drawn):
//   Escape  in the empty search box: leaves the box; anywhere else: empties
//           the search text and leaves the focus where it is.
//   /       outside any editable field: typed nowhere, and moves the focus
//           into the search box when it is on screen. Inside an editable
//           field (the search box, a settings field holding a path or an app
//           password) it is typed like any other character.

export const SEARCH_BOX_ID = 'lobby-search';

export interface SearchText {
  get(): string;
  set(text: string): void;
}

const EDITABLE = 'input, textarea, select, [contenteditable]:not([contenteditable="false"])';

function isEditable(el: Element | null): boolean {
  return el instanceof Element && el.closest(EDITABLE) !== null;
}

export function createKeyboardHandler(doc: Document, search: SearchText): (e: KeyboardEvent) => void {
  return (e) => {
    const box = doc.getElementById(SEARCH_BOX_ID);
    const focus = doc.activeElement;
    const inBox = box !== null && focus === box;
    if (e.key === 'Escape') {
      if (inBox && search.get() === '') (box as HTMLElement).blur();
      else search.set('');
    } else if (e.key === '/') {
      if (inBox || isEditable(focus)) return;
      e.preventDefault();
      (box as HTMLElement | null)?.focus();
    }
  };
}
