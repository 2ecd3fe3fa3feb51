// Which rows of a long list exist in the page: those in and near the scrolled
// view. The rows above and below are stood in for by two spacer rows of the
// estimated height, so the scroll height stays that of the whole list.

/** Rows drawn when the view has no size yet (not laid out, or no layout at all). */
export const UNMEASURED_ROWS = 40;
/** Rows drawn beyond each edge of the view, so a short scroll finds them ready. */
export const OVERSCAN_ROWS = 2;
/** A row's height in px until drawn rows have been measured: a row of about twenty game badges. */
export const ESTIMATED_ROW_PX = 130;

export interface RowRange {
  /** First drawn row. */
  start: number;
  /** One past the last drawn row; may pass the list's end (clamp with `clampRange`). */
  end: number;
}

/**
 * The rows to draw when the list's view starts `from` px below the list's top
 * (negative: the list starts further down in the view) and is `height` px tall.
 */
export function rowWindow(from: number, height: number, rowPx: number, overscan = OVERSCAN_ROWS): RowRange {
  if (!(height > 0) || !(rowPx > 0)) return { start: 0, end: UNMEASURED_ROWS };
  const first = Math.floor(Math.max(0, from) / rowPx);
  const last = Math.ceil(Math.max(0, from + height) / rowPx);
  return { start: Math.max(0, first - overscan), end: last + overscan };
}

/** The range within a list of `count` rows. */
export function clampRange(range: RowRange, count: number): RowRange {
  const start = Math.min(range.start, count);
  return { start, end: Math.max(start, Math.min(range.end, count)) };
}

export function sameRange(a: RowRange, b: RowRange): boolean {
  return a.start === b.start && a.end === b.end;
}
