import { render } from '@testing-library/svelte';
import { createRawSnippet, tick } from 'svelte';
import { expect, it, vi } from 'vitest';

// The mirror's readiness, settled by the test.
const ready = vi.hoisted(() => {
  let settle: () => void = () => {};
  const promise = new Promise<void>((resolve) => (settle = resolve));
  return { promise, settle: () => settle() };
});
const mirror = vi.hoisted(() => ({ starts: 0 }));
vi.mock('$lib/frame/settingsMirror', () => ({
  startSettingsMirror: () => {
    mirror.starts++;
    return ready.promise;
  },
}));

import { load } from './+layout';
import Layout from './+layout.svelte';

type LoadedData = { settingsReady: Promise<void> };
const runLoad = () => load({} as Parameters<typeof load>[0]) as LoadedData;

it('draws nothing, not even a placeholder, until the settings mirror is ready', async () => {
  const children = createRawSnippet(() => ({
    render: () => `<main data-testid="page">${localStorage.getItem('server') ?? ''}</main>`,
  }));
  const { container, findByTestId } = render(Layout, { props: { children, data: runLoad() } });
  await tick();
  expect(container.innerHTML.replace(/<!--[^>]*-->/g, '')).toBe('');

  // What the mirror copied from the file is there at the page's first render.
  localStorage.setItem('server', 'relay.example');
  ready.settle();
  expect(await findByTestId('page')).toHaveTextContent('relay.example');
  localStorage.clear();
});

it('the layout load starts the settings mirror once per page, however often it runs', () => {
  const first = runLoad();
  const again = runLoad();
  expect(again.settingsReady).toBe(first.settingsReady);
  expect(mirror.starts).toBe(1);
});
