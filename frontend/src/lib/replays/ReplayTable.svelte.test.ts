import { cleanup, fireEvent, render, screen, within } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { RomEntry } from '$lib/roms/types';
import { gravatarUrl } from '$lib/lobby/avatars';
import { sanitizeReplayRecord } from './merge';
import { formatDuration, sortReplayEvents } from './replayCells';
import ReplayTable from './ReplayTable.svelte';
import type { ReplayEvent, ReplayProfile } from './state.svelte';
import { replayTexts as T } from './texts';

const A = 'did:plc:aaaaaaaaaaaaaaaaaaaaaaaa';
const B = 'did:plc:bbbbbbbbbbbbbbbbbbbbbbbb';
const rom = (label: string): RomEntry => ({ label, value: `/roms/${label}.zip`, hash: '' });

let n = 0;
function entry(record: Record<string, unknown> = {}, did = A): ReplayEvent {
  n += 1;
  return {
    kind: 'commit',
    did,
    commit: {
      collection: 'app.mirel.lobby.replay',
      rkey: `r${n}`,
      operation: 'create',
      record: sanitizeReplayRecord({
        gameName: 'vf4',
        emulator: 'flycast',
        playerNum: 1,
        filename: 'vf4__2026-01-01T10_00_00Z__Alice__Bob__.flyr',
        createdAt: '2026-01-01T10:00:00.000Z',
        countryCode: 'de',
        opponents: [],
        duration: 3600,
        ...record,
      }),
    },
  };
}

const profile = (did: string, displayName: string, avatar = ''): ReplayProfile => ({
  did,
  handle: '',
  displayName,
  avatar,
});

function setup(fields: Record<string, unknown> = {}) {
  const props = $state({
    replayLoading: false,
    replayApiError: '',
    replayProfiles: {} as Record<string, ReplayProfile>,
    allRoms: [rom('vf4'), rom('scud')],
    flycastRoms: [rom('vf4')],
    supermodelRoms: [rom('scud')],
    replayPage: 1,
    replayTotalPages: 1,
    activeReplayEvents: [] as ReplayEvent[],
    openReplayEvent: vi.fn(),
    nextReplayPage: vi.fn(),
    prevReplayPage: vi.fn(),
    searchTerm: '',
    ownStatus: '',
    ...fields,
  });
  render(ReplayTable, props);
  return props;
}

const rows = () => screen.queryAllByTestId('replay-row');
const cellOf = (row: HTMLElement, id: string) => within(row).getByTestId(id);

afterEach(cleanup);

describe('the replay rows', () => {
  it.each([
    [216_000, '1:00:00'],
    [223_380, '1:02:03'],
    [3_600, '01:00'],
    [18_420, '05:07'],
    [59, '00:00'],
    [0, ''],
    [undefined, ''],
  ])('a duration of %s frames shows %j', (duration, want) => {
    expect(formatDuration(duration)).toBe(want);
    setup({ activeReplayEvents: [entry({ duration })] });
    expect(cellOf(rows()[0], 'replay-duration').textContent?.trim()).toBe(want);
  });

  it('the date over the time, the game in a badge of its emulator or alone', () => {
    setup({
      activeReplayEvents: [
        entry({ createdAt: '2026-01-03T10:00:00Z' }),
        entry({ createdAt: '2026-01-02T10:00:00Z', gameName: 'scud', emulator: 'supermodel' }),
        entry({ createdAt: '2026-01-01T10:00:00Z', gameName: 'pong', emulator: 'mame' }),
      ],
    });
    const [fly, sm, other] = rows();
    const date = cellOf(fly, 'replay-date').querySelectorAll('div');
    expect([...date].map((d) => d.textContent)).toEqual(['2026-01-03', '10:00:00Z']);
    expect(cellOf(fly, 'replay-game').querySelector('[data-emulator]')?.getAttribute('data-emulator')).toBe('flycast');
    expect(cellOf(sm, 'replay-game').querySelector('[data-emulator]')?.getAttribute('data-emulator')).toBe(
      'supermodel',
    );
    expect(cellOf(other, 'replay-game').querySelector('[data-emulator]')).toBeNull();
    expect(cellOf(other, 'replay-game').textContent?.trim()).toBe('pong');
  });

  it('newest first; an unparsable createdAt sorts last', () => {
    const list = [
      entry({ createdAt: 'yesterday', filename: 'bad' }),
      entry({ createdAt: '2026-01-01T00:00:00Z', filename: 'old' }),
      entry({ createdAt: '2026-03-01T00:00:00Z', filename: 'new' }),
      entry({ createdAt: '', filename: 'empty' }),
      entry({ createdAt: '2026-02-01T00:00:00Z', filename: 'mid' }),
    ];
    expect(sortReplayEvents(list).map((e) => e.commit.record.filename)).toEqual(['new', 'mid', 'old', 'bad', 'empty']);
    setup({ activeReplayEvents: list });
    expect(rows().map((r) => cellOf(r, 'replay-date').textContent?.replace(/\s+/g, ''))).toEqual([
      '2026-03-0100:00:00Z',
      '2026-02-0100:00:00Z',
      '2026-01-0100:00:00Z',
      'yesterday',
      '',
    ]);
  });
});

describe('the player cells', () => {
  it('profiles not loaded: a Flycast replay names the players from its file name with invisible flags; Supermodel shows nothing', () => {
    setup({
      activeReplayEvents: [
        entry({ createdAt: '2026-01-02T00:00:00Z' }),
        entry({ gameName: 'scud', emulator: 'supermodel', filename: 'scud__x__Alice__Bob__.supr' }),
      ],
    });
    const [fly, sm] = rows();
    for (const [number, name] of [
      [1, 'Alice'],
      [2, 'Bob'],
    ] as const) {
      const cell = cellOf(fly, `replay-player-${number}`);
      expect(cell.textContent?.trim()).toBe(name);
      expect(within(cell).getByTestId('flag-badge').style.visibility).toBe('hidden');
      expect(cell.querySelector('img')).toBeNull();
      expect(cellOf(sm, `replay-player-${number}`).textContent?.trim()).toBe('');
    }
  });

  it('an opponent without ATProto shows its lobby name with a Gravatar avatar; a click searches for the name', async () => {
    const props = setup({
      replayProfiles: { [A]: profile(A, 'Alice', 'https://cdn.test/a.png') },
      activeReplayEvents: [
        entry({
          opponents: [{ did: '', displayName: 'Lobby Larry', emailSha: 'abc123', playerNum: 2, countryCode: 'fr' }],
        }),
      ],
    });
    const cell = cellOf(rows()[0], 'replay-player-2');
    expect(cell.textContent?.trim()).toBe('Lobby Larry');
    expect(cell.querySelector('img')?.getAttribute('src')).toBe(gravatarUrl('abc123'));
    // Offline, the avatar leaves its place empty rather than a broken-image mark.
    await fireEvent.error(cell.querySelector('img')!);
    expect(cell.querySelector('img')!.style.visibility).toBe('hidden');
    expect(within(cell).getByTestId('flag-badge').className).toContain('fi-fr');
    await fireEvent.click(within(cell).getByTestId('replay-player-link'));
    expect(props.searchTerm).toBe('Lobby Larry');
    // The uploader's link searches by DID.
    await fireEvent.click(within(cellOf(rows()[0], 'replay-player-1')).getByTestId('replay-player-link'));
    expect(props.searchTerm).toBe(A);
  });

  it.each([
    [1, 'replay-player-1'],
    [2, 'replay-player-2'],
  ])("the Recorder mark stands in the uploader's column only (player %i)", (playerNum, column) => {
    setup({
      replayProfiles: { [A]: profile(A, 'Alice'), [B]: profile(B, 'Bea') },
      activeReplayEvents: [entry({ playerNum, opponents: [{ did: B, playerNum: 3 - playerNum }] })],
    });
    const marks = screen.getAllByTestId('recorder');
    expect(marks).toHaveLength(1);
    expect(marks[0].getAttribute('title')).toBe(T.recorder);
    expect(marks[0].closest(`[data-testid="${column}"]`)).not.toBeNull();
  });

  it('a hostile player name is drawn as text', () => {
    const hostile = '<img src=x onerror=alert(1)>';
    setup({
      replayProfiles: { [A]: profile(A, hostile) },
      activeReplayEvents: [entry({ gameName: hostile, opponents: [{ displayName: hostile, playerNum: 2 }] })],
    });
    const row = rows()[0];
    expect(cellOf(row, 'replay-player-1').textContent?.trim()).toBe(hostile);
    expect(cellOf(row, 'replay-player-2').textContent?.trim()).toBe(hostile);
    expect(cellOf(row, 'replay-game').textContent?.trim()).toBe(hostile);
    expect(row.querySelector('img[src="x"]')).toBeNull();
  });
});

describe('View Replay', () => {
  it.each([
    ['a game in the library', {}, true],
    ['a game without a ROM of that label', { gameName: 'mvc2' }, false],
    ['an unknown emulator', { emulator: 'mame' }, false],
    ['the other emulator than the one that plays the game', { emulator: 'supermodel' }, false],
    ['a Supermodel game', { gameName: 'scud', emulator: 'supermodel' }, true],
  ])('%s: enabled %s', async (_n, record, enabled) => {
    const props = setup({ activeReplayEvents: [entry(record)] });
    const button = screen.getByTestId('view-replay') as HTMLButtonElement;
    expect(button.getAttribute('title')).toBe(T.viewReplay);
    expect(button.disabled).toBe(!enabled);
    if (enabled) {
      await fireEvent.click(button);
      expect(props.openReplayEvent).toHaveBeenCalledWith(props.activeReplayEvents[0]);
    }
  });

  it.each([
    ['in-game', true],
    ['waiting', true],
    ['active', false],
    ['away', false],
  ])('with the own status %s disabled %s, and back when it changes', async (status, disabled) => {
    const props = setup({ activeReplayEvents: [entry()], ownStatus: status });
    const button = screen.getByTestId('view-replay') as HTMLButtonElement;
    expect(button.disabled).toBe(disabled);
    props.ownStatus = 'active';
    flushSync();
    expect(button.disabled).toBe(false);
  });
});

describe('the caption and the paging bar', () => {
  it.each([
    [{ replayLoading: true, replayApiError: 'HTTP 500' }, T.loadingHistory],
    [
      { replayApiError: 'HTTP 500 Internal Server Error boom' },
      'Replay API error: HTTP 500 Internal Server Error boom',
    ],
    [{}, ''],
  ])('caption for %j', (fields, want) => {
    setup(fields);
    expect(screen.getByTestId('replay-caption').textContent?.trim()).toBe(want);
  });

  it.each([
    [1, 1, []],
    [1, 3, ['Next']],
    [2, 3, ['Previous', 'Next']],
    [3, 3, ['Previous']],
  ])('page %i of %i shows %j', async (replayPage, replayTotalPages, want) => {
    const props = setup({ replayPage, replayTotalPages });
    const buttons = screen.queryByTestId('replay-paging')?.querySelectorAll('button') ?? [];
    expect([...buttons].map((b) => b.textContent?.trim())).toEqual(want);
    for (const b of buttons) await fireEvent.click(b);
    expect(props.prevReplayPage).toHaveBeenCalledTimes(want.includes('Previous') ? 1 : 0);
    expect(props.nextReplayPage).toHaveBeenCalledTimes(want.includes('Next') ? 1 : 0);
  });

  it('both paging buttons are disabled while a page loads', () => {
    const props = setup({ replayPage: 2, replayTotalPages: 3 });
    const buttons = () => [...screen.getByTestId('replay-paging').querySelectorAll('button')];
    expect(buttons().map((b) => b.disabled)).toEqual([false, false]);
    props.replayLoading = true;
    flushSync();
    expect(buttons().map((b) => b.disabled)).toEqual([true, true]);
  });
});
