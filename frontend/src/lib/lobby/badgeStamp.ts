// A row's game badges as plain buttons, made and kept up to date by an
// attachment on the row's badge list. A burst of players draws every row in
// sight at once, about twenty badges each: with a template block per badge
// (its effects and anchors) the list's update after a burst of 1,000 players
// took 18-20 ms in the page, with plain buttons 9-15 ms. Runs on the page's
// single thread.
import TriangleAlert from '@lucide/svelte/icons/triangle-alert';
import type { Attachment } from 'svelte/attachments';
import { iconStamp } from '$lib/ui/icon/stamp';
import type { GameBadge } from './playerTable';

export interface BadgeStampOptions {
  /** A badge was clicked. */
  onPick: (badge: GameBadge) => unknown;
  /** The title of a badge's marker for a game of the same name and another dump. */
  differentHashTitle: string;
}

// Per badge list: the options of its latest stamp, for its one click listener.
const listOptions = new WeakMap<HTMLElement, BadgeStampOptions>();
const drawnBadge = new WeakMap<Element, GameBadge>();
const markIcon = iconStamp(TriangleAlert, 'inline h-4 w-4');

function differentHashMark(title: string): HTMLElement {
  const mark = document.createElement('span');
  mark.title = title;
  mark.className = '-my-1 mr-1 inline-flex';
  mark.dataset.testid = 'different-hash';
  const icon = document.createElement('span');
  icon.className = 'contents';
  markIcon(icon);
  mark.append(icon);
  return mark;
}

// The button's looks, marker and text for `badge`; its tab stop is left alone
// (the arrow keys move it).
function drawBadge(button: HTMLButtonElement, badge: GameBadge, options: BadgeStampOptions): void {
  const before = drawnBadge.get(button);
  drawnBadge.set(button, badge);
  if (before === badge) return;
  if (button.className !== badge.classes) button.className = badge.classes;
  if (button.dataset.kind !== badge.kind) button.dataset.kind = badge.kind;
  if (before && before.differentHash === badge.differentHash && before.game.value === badge.game.value) return;
  button.replaceChildren();
  if (badge.differentHash) button.append(differentHashMark(options.differentHashTitle));
  button.append(badge.game.value ?? '');
}

function onListClick(event: MouseEvent): void {
  const list = event.currentTarget as HTMLElement;
  const button = (event.target as Element | null)?.closest('button');
  const badge = button && list.contains(button) ? drawnBadge.get(button) : undefined;
  if (badge) listOptions.get(list)?.onPick(badge);
}

/**
 * The attachment that fills its element with one button per badge, in order.
 * Made again with the next badges, it keeps the buttons already there (and so
 * the focus on one of them), redraws those whose badge changed, and adds or
 * drops buttons at the end. The element holds nothing else.
 */
export function badgeStamp(badges: readonly GameBadge[], options: BadgeStampOptions): Attachment<HTMLElement> {
  return (list) => {
    if (!listOptions.has(list)) list.addEventListener('click', onListClick);
    listOptions.set(list, options);
    const buttons = list.children;
    while (buttons.length > badges.length) list.lastElementChild?.remove();
    badges.forEach((badge, i) => {
      let button = buttons[i] as HTMLButtonElement | undefined;
      if (!button) {
        button = document.createElement('button');
        button.type = 'button';
        button.tabIndex = i === 0 ? 0 : -1;
        list.append(button);
      }
      drawBadge(button, badge, options);
    });
    // The list stays one tab stop when the button that held it was dropped.
    const first = list.firstElementChild as HTMLElement | null;
    if (first && !list.querySelector(':scope > [tabindex="0"]')) first.tabIndex = 0;
  };
}
