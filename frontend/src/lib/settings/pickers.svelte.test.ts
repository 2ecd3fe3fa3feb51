import { cleanup, fireEvent, render, screen, within } from '@testing-library/svelte';
import { createRawSnippet, flushSync, tick } from 'svelte';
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
import { providerPresetFor, hostingProviderPresets, withSecureScheme } from '$lib/config/providers';
import { relayPresetFor, relayPresets } from '$lib/config/relays';
import { avatarUrlById, gravatarUrl, playerAvatarUrl, playerNameById } from './avatars';
import FlagBadge from './FlagBadge.svelte';
import HostingProviderPicker from './HostingProviderPicker.svelte';
import { pickerTexts } from './playerTexts';
import RelayServerPicker from './RelayServerPicker.svelte';
import SearchLink from './SearchLink.svelte';

afterEach(() => cleanup());

const text = (t: string) => createRawSnippet(() => ({ render: () => `<span>${t}</span>` }));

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
    expect(button.className.split(' ')).toEqual(expect.arrayContaining(['p-2', 'font-bold', 'border-0', 'cursor-pointer']));
    expect(button.className.split(' ')).not.toContain('p-0');
  });
});

describe('avatars', () => {
  const gravatar = gravatarUrl('abc');
  it.each([
    [{ avatar: 'https://cdn.example/a.png', email_sha: 'abc' }, 'https://cdn.example/a.png'],
    [{ avatar: '', email_sha: 'abc' }, gravatar],
    [{ avatar: 'http://cdn.example/a.png', email_sha: 'abc' }, gravatar],
    [{ avatar: 'javascript:alert(1)', email_sha: 'abc' }, gravatar],
    [{ avatar: 'data:image/png;base64,AAAA', email_sha: '' }, ''],
    [{ avatar: 'not a url', email_sha: '' }, ''],
    [{ avatar: '', email_sha: '' }, ''],
  ])('%j gives %j', (fields, url) => {
    expect(playerAvatarUrl({ uuid: 'p', ...fields })).toBe(url);
  });

  it('by id: an unknown opponent has no picture and no name', () => {
    const players = [{ uuid: 'a', player_name: 'Ann', avatar: '', email_sha: 'abc' }];
    expect(avatarUrlById(players, 'a')).toBe(gravatar);
    expect(playerNameById(players, 'a')).toBe('Ann');
    expect(avatarUrlById(players, 'zz')).toBe('');
    expect(playerNameById(players, 'zz')).toBe('');
    expect(playerAvatarUrl(undefined)).toBe('');
    expect(gravatar).toBe(`https://${hosts.gravatar}/avatar/abc?s=40&d=identicon`);
  });
});

describe('relay and provider presets', () => {
  it('the eight relay presets, in order', () => {
    expect(relayPresets.map((p) => [p.value.split('.')[0], p.label, p.country_code])).toEqual([
      ['us-west-1', 'US West', 'us'],
      ['us-east-1', 'US East', 'us'],
      ['chl-1', 'Chile', 'cl'],
      ['bra-1', 'Brazil', 'br'],
      ['esp-1', 'Spain', 'es'],
      ['fin-1', 'Finland', 'fi'],
      ['kor-1', 'South Korea', 'kr'],
      ['aus-1', 'Australia', 'au'],
    ]);
  });

  it('relayPresetFor: a preset by exact host, else Custom', () => {
    expect(relayPresetFor(relayPresets[5].value)).toEqual(relayPresets[5]);
    expect(relayPresetFor('my.relay.example')).toEqual({ label: 'Custom', value: 'my.relay.example', country_code: 'xx' });
    expect(relayPresetFor(relayPresets[5].value.toUpperCase()).label).toBe('Custom');
  });

  it.each([
    ['a.b', 'https://a.b'],
    ['https://a.b', 'https://a.b'],
    ['http://127.0.0.1:2583', 'http://127.0.0.1:2583'],
  ])('withSecureScheme(%j) = %j', (input, output) => {
    expect(withSecureScheme(input)).toBe(output);
  });

  it('providerPresetFor: a preset with or without its scheme, else ATProto', () => {
    expect(hostingProviderPresets.map((p) => [p.label, p.value, p.icon])).toEqual([
      ['Bluesky', hosts.atprotoDefaultProvider, 'bluesky.svg'],
      ['Blacksky', hosts.providerBlacksky, 'blacksky.svg'],
      ['Eurosky', hosts.providerEurosky, 'eurosky.png'],
    ]);
    expect(providerPresetFor(hosts.providerEurosky.replace('https://', ''))).toBe(hostingProviderPresets[2]);
    expect(providerPresetFor('pds.example')).toEqual({ label: 'ATProto', value: 'https://pds.example', icon: 'at.svg', badgeColor: '' });
  });
});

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
