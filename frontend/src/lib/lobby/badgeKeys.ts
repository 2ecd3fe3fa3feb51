// A row's game badges are one tab stop (the toolbar pattern): Tab enters at
// the row's current badge and leaves for the row's next control; the arrow
// keys, Home and End move between the badges.

/** The badge that `key` moves to from badge `index` of `count`; null for a key that does not move. */
export function badgeStep(key: string, index: number, count: number): number | null {
  switch (key) {
    case 'ArrowRight':
    case 'ArrowDown':
      return Math.min(index + 1, count - 1);
    case 'ArrowLeft':
    case 'ArrowUp':
      return Math.max(index - 1, 0);
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    default:
      return null;
  }
}

/** keydown of a row's badge list: moves the focus and the row's one tab stop with it. */
export function moveBadgeFocus(event: KeyboardEvent): void {
  const list = event.currentTarget as HTMLElement;
  const badges = [...list.querySelectorAll<HTMLElement>('[data-kind]')];
  const index = badges.indexOf(event.target as HTMLElement);
  if (index < 0) return;
  const next = badgeStep(event.key, index, badges.length);
  if (next === null) return;
  event.preventDefault();
  if (next === index) return;
  badges[index].tabIndex = -1;
  badges[next].tabIndex = 0;
  badges[next].focus();
}
