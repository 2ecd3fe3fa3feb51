// The opponent-left watchdog and the game's end, driven by lobby frames
// through the real client and by fake timers.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flycastEmulator, supermodelEmulator } from '$lib/emulators/definitions';
import { graceMsFromText } from '$lib/frame/settingsKeys';
import { B, C, deferred, flush, harness, MATCH, OWN, type Harness } from '$lib/testing/matchHarness';
import type { MatchSession } from '$lib/emulators/matchSession';
import { matchTexts as T } from './matchTexts';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

/** A match against B in vf4tuned, launched as the launcher does. */
function inMatch(grace?: string): Harness {
  const h = harness({ settings: grace === undefined ? {} : { opponent_left_grace_ms: grace } });
  h.launch('vf4tuned', B, flycastEmulator);
  h.matchSession.begin(MATCH);
  h.logs.splice(0);
  return h;
}

/** The session's fields as a plain object, to compare at once. */
function fieldsOf({ currentMatchUuid, isPlayerOne, runningEmulator }: MatchSession) {
  return { currentMatchUuid, isPlayerOne, runningEmulator };
}

const leftGame = { type: 'status', uuid: B, status: 'active', game_name: '', opponent_uuid: '' };
const backInGame = { type: 'status', uuid: B, status: 'in-game', game_name: 'vf4tuned', opponent_uuid: OWN };

describe('grace period', () => {
  it.each([
    ['', 5000],
    ['abc', 5000],
    ['-5', 5000],
    ['0', 0],
    ['2500', 2500],
    [' 2500', 2500],
    ['+2500', 2500],
    ['1500ms', 1500],
    ['2.9', 2],
    ['99999999999', 2_147_483_647],
  ])('%j: the emulator is asked to stop after %d ms', async (setting, ms) => {
    expect(graceMsFromText(setting)).toBe(ms);
    const h = inMatch(setting);
    await h.recv(leftGame);
    if (ms > 0) {
      await vi.advanceTimersByTimeAsync(ms - 1);
      expect(h.invoke).not.toHaveBeenCalled();
    }
    await vi.advanceTimersByTimeAsync(1);
    expect(h.invoke).toHaveBeenCalledWith('terminate_emulator', { emulator: 'flycast-mirel' });
  });

  it('an absent setting gives 5,000 ms, and the setting is read at each arming', async () => {
    expect(graceMsFromText(null)).toBe(5000);
    const h = inMatch('100');
    h.t.settings.set('opponent_left_grace_ms', '300');
    await h.recv(leftGame);
    await vi.advanceTimersByTimeAsync(299);
    expect(h.invoke).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(h.invoke).toHaveBeenCalledTimes(1);
  });
});

describe('triggers', () => {
  it.each([
    ['a status out of game', leftGame, T.opponentLeftGame],
    ['a status in another game', { ...backInGame, game_name: 'scud' }, T.opponentLeftGame],
    ['a status with another opponent', { ...backInGame, opponent_uuid: C }, T.opponentLeftGame],
    ['the opponent removed', { type: 'remove', uuid: B }, T.opponentDisconnected],
  ])('%s: log line and notification, no permission asked', async (_name, frame, reason) => {
    const h = inMatch();
    await h.recv(frame);
    expect(h.logs).toEqual([T.closingEmulator(reason)]);
    expect(h.notifications.shown).toEqual([T.closingEmulator(reason)]);
    expect(h.notifications.asked).toBe(0);
    await vi.advanceTimersByTimeAsync(5000);
    expect(h.invoke).toHaveBeenCalledWith('terminate_emulator', { emulator: 'flycast-mirel' });
  });

  it.each([
    ['the opponent still in our game', backInGame],
    ['another player leaving', { ...leftGame, uuid: C }],
    ['another player removed', { type: 'remove', uuid: C }],
  ])('%s arms nothing', async (_name, frame) => {
    const h = inMatch();
    await h.recv(frame);
    expect(h.logs).toEqual([]);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(h.invoke).not.toHaveBeenCalled();
  });

  it.each([
    ['waiting as host', (h: Harness) => h.client.setStatus('waiting')],
    ['in a test game or a replay', (h: Harness) => h.launch('vf4tuned', '', null)],
    ['in-game without a running match emulator', (h: Harness) => h.launch('vf4tuned', B, null)],
  ])('a remove while %s does nothing here', async (_name, state) => {
    const h = harness();
    state(h);
    h.logs.splice(0);
    await h.recv({ type: 'remove', uuid: B });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(h.logs).toEqual([]);
    expect(h.invoke).not.toHaveBeenCalled();
  });

  it('a second trigger starts no second timer and writes no second line', async () => {
    const h = inMatch();
    await h.recv(leftGame);
    await h.recv({ type: 'remove', uuid: B });
    expect(h.logs).toEqual([T.closingEmulator(T.opponentLeftGame)]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(h.invoke).toHaveBeenCalledTimes(1);
  });

  it('an opponent back in our game within the grace period is closed all the same', async () => {
    const h = inMatch();
    await h.recv(leftGame);
    await h.recv(backInGame);
    await vi.advanceTimersByTimeAsync(5000);
    expect(h.invoke).toHaveBeenCalledTimes(1);
  });

  it('the own emulator ending first cancels the timer', async () => {
    const h = inMatch();
    await h.recv(leftGame);
    await h.match.onGameClosed('vf4tuned', false);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(h.invoke).not.toHaveBeenCalled();
  });

  it('a new opponent by the time the timer fires is not closed', async () => {
    const h = inMatch();
    await h.recv(leftGame);
    h.launch('vf4tuned', C, flycastEmulator);
    await vi.advanceTimersByTimeAsync(5000);
    expect(h.invoke).not.toHaveBeenCalled();
  });
});

describe('terminate_emulator', () => {
  it.each([
    ['terminated', supermodelEmulator, 'supermodel-mirel'],
    ['not-running', flycastEmulator, 'flycast-mirel'],
    ['still-running', flycastEmulator, 'flycast-mirel'],
  ])('answers %s: logged at Info', async (outcome, def, folder) => {
    const h = harness();
    h.launch('vf4tuned', B, def);
    h.invoke.mockResolvedValueOnce(outcome);
    await h.recv(leftGame);
    await vi.advanceTimersByTimeAsync(5000);
    expect(h.invoke).toHaveBeenCalledWith('terminate_emulator', { emulator: folder });
    expect(h.serviceLog).toEqual([T.terminateOutcome(outcome)]);
    expect(h.toasts).toEqual([]);
  });

  it.each([
    ['an error with a message', new Error('no such process'), 'no such process'],
    ['a command error text', 'taskkill failed', T.closeEmulatorFailed],
  ])('fails with %s: an error toast', async (_name, error, text) => {
    const h = inMatch();
    h.invoke.mockRejectedValueOnce(error);
    await h.recv(leftGame);
    await vi.advanceTimersByTimeAsync(5000);
    expect(h.toasts).toEqual([{ kind: 'error', text }]);
    expect(h.matchSession.runningEmulator).toBe(flycastEmulator);
  });
});

describe('game closed', () => {
  it('logs, starts the upload on the match state, then clears it and restores the status without waiting', async () => {
    const h = inMatch();
    h.matchSession.launchingAsGuest();
    const upload = deferred<void>();
    let seen: unknown = null;
    h.uploadReplayAfterGame.mockImplementationOnce(() => {
      seen = fieldsOf(h.matchSession);
      return upload.promise;
    });
    await h.match.onGameClosed('vf4tuned', true);
    expect(h.serviceLog).toEqual([T.gameClosed('vf4tuned')]);
    expect(h.uploadReplayAfterGame).toHaveBeenCalledWith('vf4tuned', true);
    expect(seen).toEqual({ currentMatchUuid: MATCH, isPlayerOne: false, runningEmulator: flycastEmulator });
    expect(fieldsOf(h.matchSession)).toEqual({ currentMatchUuid: '', isPlayerOne: true, runningEmulator: null });
    expect(h.client.activePlayer).toMatchObject({ status: 'active', opponent_uuid: '', game_name: '' });
    expect(h.relay.relayUnlisten).toHaveBeenCalledTimes(1);
    expect(h.sent().at(-1)).toEqual({
      type: 'status',
      uuid: OWN,
      status: 'active',
      game_name: '',
      opponent_uuid: '',
      match_uuid: '',
    });
  });

  it.each([
    ['a failing upload', () => Promise.reject(new Error('upload failed'))],
    [
      'an upload that throws at once',
      () => {
        throw new Error('upload failed');
      },
    ],
    ['an upload that never ends', () => new Promise<void>(() => {})],
    ['an upload that does nothing (flag off or gravatar)', async () => {}],
  ])('%s: the clean-up runs all the same', async (_name, upload) => {
    const h = inMatch();
    h.uploadReplayAfterGame.mockImplementationOnce(upload);
    await h.match.onGameClosed('vf4tuned', false);
    expect(h.matchSession.runningEmulator).toBeNull();
    expect(h.client.activePlayer.status).toBe('active');
  });

  it('a test game started from away gives away back', async () => {
    const h = harness();
    h.client.setStatus('away');
    h.launch('vf4tuned', '', null);
    await h.match.onGameClosed('vf4tuned', false);
    expect(h.client.activePlayer.status).toBe('away');
  });
});

describe('an opponent out of the game while our launch starts', () => {
  const accept = {
    type: 'accept',
    target_uuid: OWN,
    uuid: B,
    game_name: 'vf4tuned',
    player_name: 'Bob',
    cxn_method: 'relay',
  };
  const key = {
    type: 'key',
    uuid: B,
    cxn_method: 'relay',
    key: 'ACDE23',
    server: '127.0.0.2',
    port: '8001',
    opponent_uuid: B,
    game_name: 'vf4tuned',
    match_uuid: MATCH,
    delay: -1,
  };
  const hostWaiting = { type: 'status', uuid: B, status: 'waiting', game_name: '', opponent_uuid: '' };

  /** The host side (B accepted our challenge) or the guest side (we accepted B's), set up up to the key. */
  async function setUp(side: 'host' | 'guest'): Promise<Harness> {
    const h = harness({ settings: { opponent_left_grace_ms: '100' } });
    if (side === 'host') {
      h.match.sendChallengeMsg({ uuid: B, player_name: 'Bob' } as never, 'vf4tuned');
      await h.recv(accept);
    } else {
      await h.recv({ type: 'request', target_uuid: OWN, uuid: B, game_name: 'vf4tuned', player_name: 'Bob', mod: '' });
      h.match.sendAcceptMsg(h.match.activeRequests[0]);
      await h.recv(key);
    }
    return h;
  }

  it.each([
    ['host', [leftGame], true],
    ['guest', [hostWaiting, leftGame], true],
    ['guest', [hostWaiting], false],
    ['host', [leftGame, backInGame], false],
  ])('%s side, statuses %j meanwhile: closed %s', async (side, frames, closed) => {
    const h = await setUp(side as 'host' | 'guest');
    for (const f of frames) await h.recv(f);
    h.launch('vf4tuned', B, flycastEmulator);
    h.match.matchLaunched();
    await vi.advanceTimersByTimeAsync(100);
    expect(h.logs.includes(T.closingEmulator(T.opponentLeftGame))).toBe(closed);
    expect(h.invoke.mock.calls.length).toBe(closed ? 1 : 0);
  });

  it('a status from before the set-up says nothing about the match', async () => {
    const h = harness({ settings: { opponent_left_grace_ms: '100' } });
    await h.recv(leftGame);
    h.match.sendChallengeMsg({ uuid: B, player_name: 'Bob' } as never, 'vf4tuned');
    await h.recv(accept);
    h.launch('vf4tuned', B, flycastEmulator);
    h.match.matchLaunched();
    await vi.advanceTimersByTimeAsync(100);
    expect(h.invoke).not.toHaveBeenCalled();
  });
});
