import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { createRawSnippet } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import SearchLink from './SearchLink.svelte';

afterEach(() => cleanup());

const text = (t: string) => createRawSnippet(() => ({ render: () => `<span>${t}</span>` }));

describe('SearchLink', () => {
  it('a click writes its value into the search', async () => {
    const props = $state({ value: 'mvc2', searchTerm: '', children: text('mvc2') });
    render(SearchLink, props);
    const button = screen.getByRole('button');
    expect(button).toHaveAttribute('type', 'button');
    await fireEvent.click(button);
    expect(props.searchTerm).toBe('mvc2');
  });

  it('a click action of its own wins; the class is merged over its look', async () => {
    const onclick = vi.fn();
    const props = $state({ value: 'mvc2', searchTerm: 'kept', class: 'p-2 font-bold', onclick, children: text('x') });
    render(SearchLink, props);
    const button = screen.getByRole('button');
    await fireEvent.click(button);
    expect(onclick).toHaveBeenCalledTimes(1);
    expect(props.searchTerm).toBe('kept');
    expect(button.className.split(' ')).toEqual(
      expect.arrayContaining(['p-2', 'font-bold', 'border-0', 'cursor-pointer']),
    );
    expect(button.className.split(' ')).not.toContain('p-0');
  });
});
