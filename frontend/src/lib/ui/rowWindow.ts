// Which rows of a long list exist in the page: those in and near the scrolled
// view. The rows above and below are stood in for by two spacer rows as high
// as those rows (measured once drawn, estimated until then), so the scroll
// height stays that of the whole list.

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
 * `rowPx` is one height for every row, or each row's own height by its index
 * (then `count` rows are walked).
 */
export function rowWindow(
  from: number,
  height: number,
  rowPx: number | ((index: number) => number),
  overscan = OVERSCAN_ROWS,
  count = 0,
): RowRange {
  if (!(height > 0)) return { start: 0, end: UNMEASURED_ROWS };
  const top = Math.max(0, from);
  const bottom = Math.max(0, from + height);
  if (typeof rowPx === 'number') {
    if (!(rowPx > 0)) return { start: 0, end: UNMEASURED_ROWS };
    const first = Math.floor(top / rowPx);
    const last = Math.ceil(bottom / rowPx);
    return { start: Math.max(0, first - overscan), end: last + overscan };
  }
  // The first row whose bottom is below the view's top, and one past the last
  // whose top is above the view's bottom.
  let y = 0;
  let first = count;
  let last = count;
  for (let i = 0; i < count; i++) {
    const next = y + rowPx(i);
    if (first === count && next > top) first = i;
    if (y >= bottom) {
      last = i;
      break;
    }
    y = next;
  }
  return { start: Math.max(0, Math.min(first, last) - overscan), end: last + overscan };
}

/** The height of rows `start` to `end` (one past the last), each by its own height. */
export function rowsPx(rowPx: (index: number) => number, start: number, end: number): number {
  let sum = 0;
  for (let i = start; i < end; i++) sum += rowPx(i);
  return sum;
}

/** The range within a list of `count` rows. */
export function clampRange(range: RowRange, count: number): RowRange {
  const start = Math.min(range.start, count);
  return { start, end: Math.max(start, Math.min(range.end, count)) };
}

export function sameRange(a: RowRange, b: RowRange): boolean {
  return a.start === b.start && a.end === b.end;
}
