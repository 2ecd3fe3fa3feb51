import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { render } from '@testing-library/svelte';
import { installFakeBridge, type FakeBridge } from '$lib/testing/fakeBridge';
import { createServerProfile, type ServerProfileSelection } from './serverProfile';
import { createAppVersion } from './version.svelte';
import { appendLog, logEntries, logError, logInfo, stackLocation } from './log.svelte';
import { avatarUrlById, gravatarUrl, playerAvatarUrl, playerNameById } from './avatars';
import ChallengePanel from './ChallengePanel.svelte';
import LogPanel from './LogPanel.svelte';
import { followNewest, type ScrollBox } from './followNewest';

let bridge: FakeBridge;
let profile: ServerProfileSelection;
beforeEach(() => {
  bridge = installFakeBridge({ 'plugin:log|log': () => null });
  profile = createServerProfile((command) => bridge.invoke(command));
});
afterEach(() => {
  bridge.uninstall();
  vi.useRealTimers();
});

describe('server profiles', () => {
  it.each([
    ['localhost', 'ws://127.0.0.1:8081', '127.0.0.1'],
    ['skunkworks', 'ws://skunkworks.mirel.app:8081', 'skunkworks.mirel.app'],
    ['prod', 'ws://lobby.mirel.app:8081', 'lobby.mirel.app'],
    ['staging', 'ws://lobby.mirel.app:8081', 'lobby.mirel.app'],
  ])('%s selects %s', async (answer, ws, host) => {
    bridge.handle('get_server_profile', () => answer);
    expect(profile.lobbyWsUrl()).toBe('ws://lobby.mirel.app:8081'); // before the answer
    await profile.load();
    expect(profile.lobbyWsUrl()).toBe(ws);
    expect(profile.emulatorHost()).toBe(host);
  });

  it('a rejection keeps prod and 0.0.0', async () => {
    bridge.handle('get_server_profile', () => Promise.reject('boom'));
    bridge.handle('get_version', () => Promise.reject('boom'));
    await expect(profile.load()).rejects.toBe('boom');
    const version = createAppVersion();
    await expect(version.load()).rejects.toBe('boom');
    expect(profile.current().id).toBe('prod');
    expect(version.label).toBe('v0.0.0');
    bridge.handle('get_version', () => '0.1.26');
    await version.load();
    expect(version.value).toBe('0.1.26');
    expect(version.label).toBe('v0.1.26');
  });
});

describe('event log', () => {
  it('appendLog stamps ISO 8601 UTC with milliseconds and writes Info with a location', async () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(Date.UTC(2026, 11, 16, 9, 5, 7, 42)));
    const before = logEntries.length;
    appendLog('joined the lobby');
    appendLog('second, same millisecond');
    expect(logEntries.slice(before)).toEqual([
      { timestamp: '2026-12-16T09:05:07.042Z', body: 'joined the lobby' },
      { timestamp: '2026-12-16T09:05:07.042Z', body: 'second, same millisecond' },
    ]);
    await vi.advanceTimersByTimeAsync(0);
    const call = bridge.calls.find((c) => c.name === 'plugin:log|log')!;
    expect(call.args.level).toBe('info');
    expect(call.args.message).toBe('joined the lobby');
    expect(call.args.location).toMatch(/^shell\.test\.ts:\d+$/);
  });

  it('logInfo and logError never throw, even without a log service', async () => {
    bridge.uninstall();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => logInfo('x')).not.toThrow();
    expect(() => logError('y')).not.toThrow();
  });

  it.each([
    ['Error\n    at logInfo (file:///app/src/lib/shell/log.svelte.ts:30:9)\n    at start (file:///app/src/lib/lobby/client.ts:88:5)', 'client.ts:88'],
    ['logInfo@mirel://localhost/_app/immutable/chunks/log.js:3:10\nstart@mirel://localhost/_app/immutable/nodes/2.Bx1.js?v=1:120:7', '2.Bx1.js:120'],
    ['', 'unknown'],
  ])('stack location %#', (stack, expected) => {
    expect(stackLocation(stack, 1)).toBe(expected);
  });

  it('LogPanel draws one row per entry, the time as stored', () => {
    const { container } = render(LogPanel, {
      props: { log: [{ timestamp: '2026-12-16T09:05:07.042Z', body: '<b>raw</b>' }] },
    });
    const cells = container.querySelectorAll('#log td');
    expect(cells[0].textContent).toBe('2026-12-16T09:05:07.042Z');
    expect(cells[1].textContent).toBe('<b>raw</b>');
    expect(container.querySelector('#log b')).toBeNull();
  });

  // A scrolling box with a browser's clamping; `user` scrolls as the wheel would.
  function scrollBox(clientHeight: number, scrollHeight: number) {
    let top = 0;
    let onScroll: (() => void) | undefined;
    const box = {
      clientHeight,
      scrollHeight,
      get scrollTop() {
        return top;
      },
      set scrollTop(v: number) {
        top = Math.max(0, Math.min(v, box.scrollHeight - box.clientHeight));
      },
      addEventListener: (_: 'scroll', l: () => void) => (onScroll = l),
      removeEventListener: () => (onScroll = undefined),
      user(v: number) {
        box.scrollTop = v;
        onScroll?.();
      },
    };
    return box satisfies ScrollBox;
  }

  it('the log view follows the newest line until the user scrolls up, and again once back at the bottom', () => {
    const box = scrollBox(150, 400);
    const follow = followNewest();
    const detach = follow.attach(box);
    expect(box.scrollTop).toBe(250); // opens on the newest line

    box.scrollHeight = 440;
    follow.linesAdded();
    expect(box.scrollTop).toBe(290);

    box.user(100); // reading older lines: they stay in view
    box.scrollHeight = 480;
    follow.linesAdded();
    expect(box.scrollTop).toBe(100);

    box.user(328); // back at the bottom, within a sub-pixel's slack
    box.scrollHeight = 520;
    follow.linesAdded();
    expect(box.scrollTop).toBe(370);

    detach();
    box.scrollHeight = 560;
    follow.linesAdded();
    expect(box.scrollTop).toBe(370);
  });
});

describe('avatars and the challenge panel', () => {
  const players = [
    { uuid: 'p1', player_name: 'ann', avatar: 'https://a/ann.png', email_sha: 'abc' },
    { uuid: 'p2', player_name: 'bob', avatar: '', email_sha: 'def' },
    { uuid: 'p3', player_name: 'cy', avatar: '', email_sha: '' },
  ];

  it('avatar helpers', () => {
    expect(playerAvatarUrl(players[0])).toBe('https://a/ann.png');
    expect(playerAvatarUrl(players[1])).toBe('https://www.gravatar.com/avatar/def?s=40&d=identicon');
    expect(playerAvatarUrl(players[2])).toBe('');
    expect(playerAvatarUrl(undefined)).toBe('');
    expect(gravatarUrl('')).toBe('');
    expect(avatarUrlById(players, 'p2')).toBe(gravatarUrl('def'));
    expect(avatarUrlById(players, 'nobody')).toBe('');
    expect(playerNameById(players, 'p1')).toBe('ann');
    expect(playerNameById(players, 'nobody')).toBe('');
  });

  it.each([
    [{ uuid: 'p1', player_name: 'ann', game_name: 'mvsc2' }, 'ann has challenged you in mvsc2.'],
    [{ uuid: 'p1', player_name: 'ann', game_name: 'vf4tuned', mod: 'card' }, 'ann has challenged you in vf4tuned with a player card.'],
    [{ uuid: 'p1', player_name: 'ann', game_name: 'mvsc2', mod: 'card' }, 'ann has challenged you in mvsc2.'],
    [{ uuid: 'gone', player_name: '<img src=x onerror=alert(1)>', game_name: 'g' }, '<img src=x onerror=alert(1)> has challenged you in g.'],
  ])('sentence %#', (request, sentence) => {
    const accept = vi.fn();
    const reject = vi.fn();
    const { container, getAllByText } = render(ChallengePanel, {
      props: { activeRequests: [request], activePlayers: players, sendAcceptMsg: accept, sendRejectMsg: reject },
    });
    const cell = container.querySelector('[data-testid="challenge-sentence"]')!;
    expect(cell.textContent!.replace(/\s+/g, ' ').trim()).toBe(sentence);
    expect(container.querySelector('img[src="x"]')).toBeNull(); // names are text, never markup
    getAllByText('Accept').at(-1)!.closest('button')!.click();
    getAllByText('Reject').at(-1)!.closest('button')!.click();
    expect(accept).toHaveBeenCalledWith(request);
    expect(reject).toHaveBeenCalledWith(request);
  });
});
