import { describe, expect, it } from 'vitest';
import { clampRange, rowWindow, UNMEASURED_ROWS } from './rowWindow';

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
