import { cleanup, fireEvent, render, screen, within } from '@testing-library/svelte';
import { flushSync, tick } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';

// jsdom has no Web Animations API (vitest-setup.ts gives getAnimations), which
// the chips' list animates with: every animation ends at once.
vi.hoisted(() => {
  Element.prototype.animate ??= function () {
    return {
      cancel() {},
      finish() {},
      set onfinish(done: () => void) {
        queueMicrotask(done);
      },
    } as unknown as Animation;
  };
});
import { hosts } from '$lib/config/hosts';
import { relayPresets } from '$lib/config/relays';
import { pickerTexts } from '$lib/lobby/playerTexts';
import HostingProviderPicker from './HostingProviderPicker.svelte';
import RelayServerPicker from './RelayServerPicker.svelte';

afterEach(() => cleanup());

describe('the pickers', () => {
  function input(): HTMLInputElement {
    return screen.getByRole('combobox') as HTMLInputElement;
  }
  async function choose(optionText: string) {
    await fireEvent.focus(input());
    await fireEvent.mouseUp(input());
    await tick();
    const option = screen.getAllByRole('option').find((o) => o.textContent?.includes(optionText));
    await fireEvent.click(option!);
    await tick();
  }
  async function typeOwn(entry: string) {
    await fireEvent.focus(input());
    await fireEvent.input(input(), { target: { value: entry } });
    await fireEvent.keyDown(input(), { key: 'Enter' });
    await tick();
  }
  async function removeChosen(entry: string) {
    await fireEvent.click(screen.getByTitle(`Remove ${entry}`));
    await tick();
  }

  it('relay: value follows add, replace and remove; a chip shows flag, label and host', async () => {
    const props = $state({ selected: [] as string[], value: '' });
    render(RelayServerPicker, props);
    expect(input()).toHaveAttribute('placeholder', pickerTexts.selectRelay);
    expect(screen.getByTitle(pickerTexts.relayInfo)).toBeInTheDocument();

    await choose('Finland');
    expect(props.value).toBe(relayPresets[5].value);
    expect(props.selected).toEqual([relayPresets[5].value]);
    const chip = screen.getByRole('list', { name: 'selected options' });
    expect(chip).toHaveTextContent(`Finland ${relayPresets[5].value}`);
    expect(within(chip).getByTestId('flag-badge')).toHaveClass('fi-fi');

    await typeOwn('my.relay.example');
    expect(props.value).toBe('my.relay.example');
    expect(props.selected).toEqual(['my.relay.example']);
    expect(screen.getByRole('list', { name: 'selected options' })).toHaveTextContent('Custom my.relay.example');

    await removeChosen('my.relay.example');
    expect(props.selected).toEqual([]);
    expect(props.value).toBe('');
  });

  it('relay: selected set from outside leaves value alone', async () => {
    const props = $state({ selected: [] as string[], value: 'kept' });
    render(RelayServerPicker, props);
    props.selected = [relayPresets[0].value];
    flushSync();
    await tick();
    expect(screen.getByRole('list', { name: 'selected options' })).toHaveTextContent('US West');
    expect(props.value).toBe('kept');
  });

  it('provider: value is the address with its scheme; chips carry the preset badge', async () => {
    const props = $state({ selected: [] as string[], value: '' });
    render(HostingProviderPicker, props);
    expect(input()).toHaveAttribute('placeholder', pickerTexts.selectProvider);

    await choose('Blacksky');
    expect(props.value).toBe(hosts.providerBlacksky);
    const logo = screen.getByAltText('Blacksky logo') as HTMLImageElement;
    expect(logo.getAttribute('src')).toBe('/blacksky.svg');
    expect(logo.parentElement!.style.backgroundColor).toBe('black');

    await typeOwn('pds.example');
    expect(props.selected).toEqual(['pds.example']);
    expect(props.value).toBe('https://pds.example');
    expect(screen.getByAltText('ATProto logo').getAttribute('src')).toBe('/at.svg');
    expect(screen.getByRole('list', { name: 'selected options' })).toHaveTextContent('ATProto https://pds.example');

    await removeChosen('pds.example');
    expect(props.value).toBe('');

    props.selected = [hosts.providerEurosky];
    flushSync();
    await tick();
    expect(props.value).toBe('');
    expect(screen.getByAltText('Eurosky logo')).toBeInTheDocument();
  });
});
