import { describe, expect, it } from 'vitest';
import { LruMap } from './lru';

describe('LruMap', () => {
  it('beyond its entries it forgets the least recently used one', () => {
    const memo = new LruMap<number>({ entries: 2 });
    memo.set('a', 1);
    memo.set('b', 2);
    expect(memo.get('a')).toBe(1); // b is now the oldest
    memo.set('c', 3);
    expect([memo.get('a'), memo.get('b'), memo.get('c'), memo.size]).toEqual([1, undefined, 3, 2]);
  });

  it('beyond its weight it forgets the oldest, keeping the newest even when it alone is too heavy', () => {
    const memo = new LruMap<string>({ entries: 100, weight: 10, weigh: (k) => k.length });
    memo.set('aaaa', '');
    memo.set('bbbb', '');
    memo.set('cccc', ''); // 12 > 10
    expect([memo.get('aaaa'), memo.get('bbbb'), memo.get('cccc')]).toEqual([undefined, '', '']);
    memo.set('x'.repeat(50), '');
    expect(memo.size).toBe(1);
    memo.delete('x'.repeat(50));
    memo.set('dddd', '');
    memo.set('eeee', '');
    expect(memo.size).toBe(2); // the weight of the deleted entry is gone too
  });
});
