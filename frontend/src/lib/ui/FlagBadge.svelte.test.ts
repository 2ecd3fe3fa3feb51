import { cleanup, render, screen } from '@testing-library/svelte';
import { afterEach, describe, expect, it } from 'vitest';
import FlagBadge from './FlagBadge.svelte';

afterEach(() => cleanup());

describe('FlagBadge', () => {
  it('draws nothing for an empty code', () => {
    const { container } = render(FlagBadge, { code: '', location: 'Nowhere' });
    expect(container.querySelector('[data-testid="flag-badge"]')).toBeNull();
  });

  it.each([
    ['fi', 'fi-fi', 'visible'],
    ['xx', 'fi-xx', 'hidden'],
    // Codes from other players that are no two lower-case letters keep the square, invisibly.
    ['US', 'fi-xx', 'hidden'],
    ['usa', 'fi-xx', 'hidden'],
    ['"><x', 'fi-xx', 'hidden'],
  ])('%j: a 20 x 20 square %s, %s', (code, flagClass, visibility) => {
    render(FlagBadge, { code, location: 'Helsinki' });
    const flag = screen.getByTestId('flag-badge');
    expect([...flag.classList].filter((c) => c.startsWith('fi-'))).toEqual([flagClass]);
    expect(flag).toHaveAttribute('title', 'Helsinki');
    expect(flag.style.width).toBe('20px');
    expect(flag.style.height).toBe('20px');
    expect(flag.style.visibility || 'visible').toBe(visibility);
    expect(flag.parentElement!.querySelectorAll('x')).toHaveLength(0);
  });
});
