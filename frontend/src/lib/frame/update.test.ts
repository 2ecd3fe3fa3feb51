import { cleanup, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '$lib/testing/fakeBridge';
import { installFakeUpdater, type FakeUpdaterOptions } from '$lib/testing/fakeUpdater';
import { UPDATER_EVENT } from '$lib/services/updater';
import UpdateOverlay from './UpdateOverlay.svelte';
import { createPageLog } from './log.svelte';
import { checkForUpdates, updateState } from './update.svelte';

let bridge: FakeBridge;

beforeEach(() => {
  vi.useFakeTimers();
  updateState.status = 'idle';
  updateState.progress = 0;
  updateState.checkingVisible = false;
  bridge = installFakeBridge();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  bridge.uninstall();
});

function start(options: FakeUpdaterOptions, playerId = '') {
  const updater = installFakeUpdater(bridge, options);
  render(UpdateOverlay, { playerId });
  let settled = false;
  const done = checkForUpdates(createPageLog()).then(() => (settled = true));
  return { updater, done, settled: () => settled };
}

async function advanceTo(ms: number, from: { now: number }) {
  await vi.advanceTimersByTimeAsync(ms - from.now);
  from.now = ms;
  await tick();
}

const overlay = () => screen.queryByTestId('update-overlay');

function logLines(): [string, string][] {
  return bridge.calls.filter((c) => c.name === 'plugin:log|log').map((c) => [c.args.level, c.args.message]);
}

const offer = { version: '0.2.0', contentLength: 1000, chunks: [300, 300, 400] };

describe('checking notice', () => {
  it.each([
    { answerAt: 150, shownFrom: null },
    { answerAt: 300, shownFrom: 200 },
  ])('answer at $answerAt ms', async ({ answerAt, shownFrom }) => {
    const run = start({ checkAfterMs: answerAt });
    const clock = { now: 0 };
    for (const t of [0, 100, 149, 150, 199, 200, 250, 299, 300, 400]) {
      await advanceTo(t, clock);
      const expected = shownFrom !== null && t >= shownFrom && t < answerAt;
      expect(overlay() !== null, `at ${t} ms`).toBe(expected);
      if (expected) expect(overlay()).toHaveTextContent('Checking for update...');
      expect(updateState.status, `at ${t} ms`).toBe(t < answerAt ? 'checking' : 'idle');
    }
    expect(run.settled()).toBe(true);
    expect(updateState.checkingVisible).toBe(false);
    expect(logLines()).toEqual([]);
  });

  it('is never shown once the own player has an id', async () => {
    start({ checkAfterMs: 300, offer, refuseRestart: 'no' }, 'player-1');
    for (let t = 0; t <= 400; t += 50) {
      await vi.advanceTimersByTimeAsync(50);
      expect(overlay(), `at ${t} ms`).toBeNull();
    }
    expect(updateState.status).toBe('restart_required');
  });
});

describe('download progress', () => {
  it.each([
    { name: '300, 300 and 400 of 1,000', contentLength: 1000, chunks: [300, 300, 400], figures: [30, 60, 100] },
    { name: 'no content length', contentLength: null, chunks: [300, 300, 400], figures: [0, 0, 0] },
    { name: 'more than announced', contentLength: 1000, chunks: [600, 600], figures: [60, 120] },
    { name: 'halves round upwards', contentLength: 8, chunks: [1, 1], figures: [13, 25] },
  ])('$name', async ({ contentLength, chunks, figures }) => {
    const run = start({ offer: { version: '0.2.0', contentLength, chunks }, chunkEveryMs: 10 });
    const clock = { now: 0 };
    await advanceTo(0, clock);
    expect(updateState.status).toBe('downloading');
    expect(overlay()).toHaveTextContent('Downloading update...');
    for (const [i, figure] of figures.entries()) {
      await advanceTo(10 * (i + 1), clock);
      expect(updateState.progress, `after chunk ${i + 1}`).toBe(figure);
      if (i + 1 < figures.length) expect(overlay()).toHaveTextContent(`${figure}%`);
    }
    await run.done;
    expect(updateState.status).toBe('installing');
    await tick();
    expect(overlay()).toHaveTextContent('Installing update...');
    expect(overlay()).toHaveTextContent(`${figures.at(-1)}%`);
    expect(run.updater.restarts).toBe(1);
    expect(bridge.listenerCount(UPDATER_EVENT)).toBe(0);
  });
});

describe('log lines and final states', () => {
  it('restart refused ends in restart_required with the overlay text', async () => {
    const run = start({ checkAfterMs: 250, offer, chunkEveryMs: 10, refuseRestart: 'restart refused' });
    await vi.advanceTimersByTimeAsync(1000);
    await run.done;
    await tick();
    expect(updateState.status).toBe('restart_required');
    expect(overlay()).toHaveTextContent('Update installed');
    expect(overlay()).toHaveTextContent('Please restart Mirel Lobby to apply the update.');
    expect(overlay()?.querySelector('button')).toBeNull();
    expect(logLines()).toEqual([
      ['info', 'found update 0.2.0 from 2026-12-01T10:00:00Z with notes Faster lobby'],
      ['info', 'started downloading 1000 bytes'],
      ['info', 'downloaded 300 from 1000'],
      ['info', 'downloaded 600 from 1000'],
      ['info', 'downloaded 1000 from 1000'],
      ['info', 'download finished'],
      ['info', 'update installed'],
      ['error', 'relaunch failed: restart refused'],
    ]);
    const locations = bridge.calls.filter((c) => c.name === 'plugin:log|log').map((c) => c.args.location);
    for (const l of locations) expect(l).toMatch(/^update\.svelte\.ts:\d+$/);
  });

  it('a missing content length is logged as unknown', async () => {
    start({ offer: { version: '0.2.0', contentLength: null, chunks: [5] } });
    await vi.advanceTimersByTimeAsync(100);
    expect(logLines().slice(1, 3)).toEqual([
      ['info', 'started downloading unknown bytes'],
      ['info', 'downloaded 5 from 0'],
    ]);
  });

  it.each([
    {
      name: 'unreachable server',
      options: { checkAfterMs: 300, failCheck: 'connection refused' },
      line: 'connection refused',
    },
    {
      name: 'bad package',
      options: {
        checkAfterMs: 300,
        offer: { ...offer, failDownload: "the update package's signature does not verify" },
      },
      line: "the update package's signature does not verify",
    },
  ])('$name ends in error and hides the overlay', async ({ options, line }) => {
    const run = start(options);
    await vi.advanceTimersByTimeAsync(250);
    await tick();
    expect(overlay()).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1000);
    await run.done;
    await tick();
    expect(updateState.status).toBe('error');
    expect(updateState.checkingVisible).toBe(false);
    expect(overlay()).toBeNull();
    expect(logLines().at(-1)).toEqual(['error', `update check failed: ${line}`]);
    expect(run.updater.restarts).toBe(0);
  });
});
