import { toast as sonner } from 'svelte-sonner';
import { afterEach, describe, expect, it } from 'vitest';
import { createPageToasts, MAX_TOASTS } from './toast';

const toast = createPageToasts();

const onScreen = () => sonner.getActiveToasts().map((t) => t.title);

afterEach(() => sonner.dismiss());

describe('toasts', () => {
  it('a text already on screen is not added again, whatever its type', () => {
    const first = toast.error('Relay error: nope');
    expect(toast.error('Relay error: nope')).toBe(first);
    expect(toast.info('Relay error: nope')).toBe(first);
    toast.error('Relay error: other');
    expect(onScreen()).toEqual(['Relay error: other', 'Relay error: nope']);
  });

  it('a toast with an id still replaces its own in place', () => {
    toast.loading('Downloading', { id: 'dl' });
    toast.success('Downloading', { id: 'dl' });
    expect(sonner.getActiveToasts().map((t) => [t.id, t.type])).toEqual([['dl', 'success']]);
  });

  it(`at most ${MAX_TOASTS} are kept, the oldest go first`, () => {
    for (let i = 0; i < 100; i++) toast.error(`failure ${i}`);
    const texts = onScreen();
    expect(texts).toHaveLength(MAX_TOASTS);
    expect(texts[0]).toBe('failure 99');
    expect(texts.at(-1)).toBe(`failure ${100 - MAX_TOASTS}`);
  });
});
