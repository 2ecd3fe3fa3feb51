import { describe, expect, it, vi } from 'vitest';
import { badgeStamp } from './badgeStamp';
import type { GameBadge } from './playerTable';

function badge(value: string, kind: GameBadge['kind'] = 'owned', differentHash = false): GameBadge {
  return {
    game: { label: value, value, emulator: 'flycast' },
    kind,
    variant: 'outline',
    className: '',
    classes: `look-${kind}`,
    differentHash,
  };
}

function drawn(list: HTMLElement) {
  return [...list.children].map((b) => [
    b.textContent,
    (b as HTMLElement).dataset.kind,
    b.className,
    (b as HTMLElement).tabIndex,
    b.querySelector('[data-testid="different-hash"]')?.getAttribute('title') ?? null,
  ]);
}

describe('the badge stamp', () => {
  const onPick = vi.fn();
  const options = { onPick, differentHashTitle: 'other dump' };

  it('draws one button a badge, one tab stop, and a marker where the dump differs', () => {
    const list = document.createElement('div');
    badgeStamp([badge('a', 'active'), badge('b', 'owned', true), badge('c', 'missing')], options)(list);
    expect(drawn(list)).toEqual([
      ['a', 'active', 'look-active', 0, null],
      ['b', 'owned', 'look-owned', -1, 'other dump'],
      ['c', 'missing', 'look-missing', -1, null],
    ]);
    expect([...list.children].every((b) => (b as HTMLButtonElement).type === 'button')).toBe(true);
  });

  it('made again, keeps the buttons and the focus, redraws what changed and adds or drops at the end', () => {
    const list = document.createElement('div');
    document.body.append(list);
    badgeStamp([badge('a'), badge('b'), badge('c')], options)(list);
    const [first, second] = [...list.children] as HTMLElement[];
    second.focus();

    badgeStamp([badge('a', 'active'), badge('b', 'owned', true)], options)(list);
    expect(list.children[0]).toBe(first);
    expect(list.children[1]).toBe(second);
    expect(document.activeElement).toBe(second);
    expect(drawn(list)).toEqual([
      ['a', 'active', 'look-active', 0, null],
      ['b', 'owned', 'look-owned', -1, 'other dump'],
    ]);

    badgeStamp([badge('a'), badge('b'), badge('d')], options)(list);
    expect(drawn(list)).toEqual([
      ['a', 'owned', 'look-owned', 0, null],
      ['b', 'owned', 'look-owned', -1, null],
      ['d', 'owned', 'look-owned', -1, null],
    ]);
    list.remove();
  });

  it('gives the tab stop to the first badge when the one that held it is dropped', () => {
    const list = document.createElement('div');
    badgeStamp([badge('a'), badge('b'), badge('c')], options)(list);
    const buttons = [...list.children] as HTMLElement[];
    buttons[0].tabIndex = -1; // the arrow keys moved the stop to the last badge
    buttons[2].tabIndex = 0;
    badgeStamp([badge('a'), badge('b')], options)(list);
    expect(drawn(list).map((b) => b[3])).toEqual([0, -1]);
  });

  it('a click picks the badge drawn now, and nothing for a click beside the buttons', () => {
    const list = document.createElement('div');
    badgeStamp([badge('a'), badge('b')], options)(list);
    const updated = [badge('a'), badge('x', 'missing')];
    badgeStamp(updated, options)(list);
    onPick.mockClear();
    (list.children[1] as HTMLElement).click();
    list.click();
    expect(onPick.mock.calls).toEqual([[updated[1]]]);
  });
});
