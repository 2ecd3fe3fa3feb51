import { expect, it } from 'vitest';
import { followNewest, type ScrollBox } from './followNewest';

// A scrolling box with a browser's clamping; `user` scrolls as the wheel would.
function scrollBox(clientHeight: number, scrollHeight: number) {
  let top = 0;
  let onScroll: (() => void) | undefined;
  const box = {
    clientHeight,
    scrollHeight,
    get scrollTop() {
      return top;
    },
    set scrollTop(v: number) {
      top = Math.max(0, Math.min(v, box.scrollHeight - box.clientHeight));
    },
    addEventListener: (_: 'scroll', l: () => void) => (onScroll = l),
    removeEventListener: () => (onScroll = undefined),
    user(v: number) {
      box.scrollTop = v;
      onScroll?.();
    },
  };
  return box satisfies ScrollBox;
}

it('the log view follows the newest line until the user scrolls up, and again once back at the bottom', () => {
  const box = scrollBox(150, 400);
  const follow = followNewest();
  const detach = follow.attach(box);
  expect(box.scrollTop).toBe(250); // opens on the newest line

  box.scrollHeight = 440;
  follow.linesAdded();
  expect(box.scrollTop).toBe(290);

  box.user(100); // reading older lines: they stay in view
  box.scrollHeight = 480;
  follow.linesAdded();
  expect(box.scrollTop).toBe(100);

  box.user(328); // back at the bottom, within a sub-pixel's slack
  box.scrollHeight = 520;
  follow.linesAdded();
  expect(box.scrollTop).toBe(370);

  detach();
  box.scrollHeight = 560;
  follow.linesAdded();
  expect(box.scrollTop).toBe(370);
});
