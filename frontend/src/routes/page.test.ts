import { render, screen } from '@testing-library/svelte';
import { afterEach, expect, it, vi } from 'vitest';
import Page from './+page.svelte';

afterEach(() => {
  delete window.__MIREL__;
});

it('shows the version answered by get_version', async () => {
  const invoke = vi.fn().mockResolvedValue('0.1.26');
  window.__MIREL__ = { invoke, listen: vi.fn() };
  render(Page);
  expect(await screen.findByTestId('version')).toHaveTextContent('0.1.26');
  expect(invoke).toHaveBeenCalledWith('get_version', {});
});
