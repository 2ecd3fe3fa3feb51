import { render } from '@testing-library/svelte';
import { expect, it } from 'vitest';
import LogPanel from './LogPanel.svelte';

it('LogPanel draws one row per entry, the time as stored', () => {
  const { container } = render(LogPanel, {
    props: { log: [{ timestamp: '2026-12-16T09:05:07.042Z', body: '<b>raw</b>' }] },
  });
  const cells = container.querySelectorAll('#log td');
  expect(cells[0].textContent).toBe('2026-12-16T09:05:07.042Z');
  expect(cells[1].textContent).toBe('<b>raw</b>');
  expect(container.querySelector('#log b')).toBeNull();
});
