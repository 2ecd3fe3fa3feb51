// Keeps a scrolling log on its newest (bottom) line while lines are added,
// unless the user has scrolled up to read older ones: then the view stays
// where it is until the user scrolls back down to the bottom.

/** The parts of the scrolling element that this reads and moves. */
export interface ScrollBox {
  scrollTop: number;
  readonly scrollHeight: number;
  readonly clientHeight: number;
  addEventListener(type: 'scroll', listener: () => void): void;
  removeEventListener(type: 'scroll', listener: () => void): void;
}

// Sub-pixel layout leaves the bottom a fraction of a pixel out of reach.
const SLACK_PX = 4;

function atBottom(box: ScrollBox): boolean {
  return box.scrollHeight - box.scrollTop - box.clientHeight <= SLACK_PX;
}

export interface FollowNewest {
  /** Starts following `box` from its bottom; the returned function stops it. */
  attach(box: ScrollBox): () => void;
  /** Call after lines were added (the DOM already drawn them). */
  linesAdded(): void;
}

export function followNewest(): FollowNewest {
  let box: ScrollBox | null = null;
  let following = true;
  // Our own scroll also fires a scroll event; it leaves `following` on.
  const onScroll = () => {
    if (box) following = atBottom(box);
  };
  const toBottom = () => {
    if (box) box.scrollTop = box.scrollHeight;
  };
  return {
    attach(target) {
      box = target;
      following = true;
      toBottom();
      target.addEventListener('scroll', onScroll);
      return () => {
        target.removeEventListener('scroll', onScroll);
        if (box === target) box = null;
      };
    },
    linesAdded() {
      if (following) toBottom();
    },
  };
}
