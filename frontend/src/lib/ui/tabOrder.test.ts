import { afterEach, describe, expect, it } from 'vitest';
import { badgeStep } from '$lib/lobby/badgeKeys';
import { keepTabOrder } from './tabOrder';

afterEach(() => (document.body.innerHTML = ''));

describe('Tab out of a multi-select field', () => {
  // The field's list blurs its input on Tab, as the multi-select does.
  function page(): { input: HTMLInputElement; detach: () => void } {
    document.body.innerHTML = `
      <button id="before">before</button>
      <div id="field"><button id="chip">x</button><input id="input" /><input tabindex="-1" id="form-value" /></div>
      <button id="disabled" disabled>off</button>
      <div hidden><button id="hidden">hidden</button></div>
      <button id="after">after</button>`;
    const input = document.getElementById('input') as HTMLInputElement;
    input.addEventListener('keydown', (e) => e.key === 'Tab' && input.blur());
    return { input, detach: keepTabOrder(document.getElementById('field')!) };
  }
  function tab(from: HTMLElement, shiftKey = false): KeyboardEvent {
    from.focus();
    const e = new KeyboardEvent('keydown', { key: 'Tab', shiftKey, bubbles: true, cancelable: true });
    from.dispatchEvent(e);
    return e;
  }

  it.each([
    ['Tab', false, 'after'],
    ['Shift+Tab', true, 'chip'],
  ])('%s reaches the next stop, past disabled and hidden ones', (_n, shift, id) => {
    const { input } = page();
    expect(tab(input, shift).defaultPrevented).toBe(true);
    expect(document.activeElement?.id).toBe(id);
  });

  it('without the wrapper the blur sends the focus back to the page top', () => {
    const { input, detach } = page();
    detach();
    expect(tab(input).defaultPrevented).toBe(false);
    expect(document.activeElement).toBe(document.body);
  });
});

describe('the arrow keys between a row’s badges', () => {
  it.each([
    ['ArrowRight', 0, 1],
    ['ArrowDown', 1, 2],
    ['ArrowRight', 2, 2],
    ['ArrowLeft', 2, 1],
    ['ArrowUp', 0, 0],
    ['Home', 2, 0],
    ['End', 0, 2],
    ['Enter', 1, null],
    ['Tab', 1, null],
  ])('%s from badge %i of three', (key, from, to) => {
    expect(badgeStep(key, from, 3)).toBe(to);
  });
});
