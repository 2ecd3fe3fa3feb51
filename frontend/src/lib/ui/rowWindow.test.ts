import { describe, expect, it } from 'vitest';
import { clampRange, rowsPx, rowWindow, UNMEASURED_ROWS } from './rowWindow';

describe('the drawn rows of a long list', () => {
  it.each([
    ['a view without size', 0, 0, 130, { start: 0, end: UNMEASURED_ROWS }],
    ['at the top', 0, 390, 130, { start: 0, end: 5 }],
    ['ten rows down', 1300, 390, 130, { start: 8, end: 15 }],
    ['part of a row in view', 1365, 390, 130, { start: 8, end: 16 }],
    ['the list starts lower in the view', -200, 390, 130, { start: 0, end: 4 }],
  ])('%s', (_, from, height, rowPx, range) => {
    expect(rowWindow(from, height, rowPx)).toEqual(range);
  });

  it.each([
    [{ start: 4, end: 19 }, 100, { start: 4, end: 19 }],
    [{ start: 4, end: 19 }, 10, { start: 4, end: 10 }],
    [{ start: 40, end: 60 }, 3, { start: 3, end: 3 }],
  ])('%o within %i rows', (range, count, clamped) => {
    expect(clampRange(range, count)).toEqual(clamped);
  });
});

describe('the drawn rows of a list of mixed heights', () => {
  // Rows of one badge line, of twenty badges and between: 1,000 px in all.
  const heights = [40, 260, 40, 120, 40, 300, 40, 160];
  const px = (i: number) => heights[i];
  it.each([
    ['at the top', 0, 200, { start: 0, end: 4 }],
    ['inside the tall second row', 100, 100, { start: 0, end: 4 }],
    ['the fourth row alone in view', 340, 100, { start: 1, end: 6 }],
    ['scrolled to the end', 1000 - 354, 354, { start: 3, end: 10 }],
    ['past the end', 1200, 354, { start: 6, end: 10 }],
  ])('%s', (_, from, height, range) => {
    expect(rowWindow(from, height, px, 2, heights.length)).toEqual(range);
  });

  it('the rows the window leaves out and the rows it draws make up the whole list', () => {
    const { start, end } = clampRange(rowWindow(1000 - 354, 354, px, 2, heights.length), heights.length);
    expect(end).toBe(heights.length);
    expect(rowsPx(px, 0, start) + rowsPx(px, start, end) + rowsPx(px, end, heights.length)).toBe(1000);
    expect(rowsPx(px, 0, start)).toBe(340);
  });
});
