// The match flow over the real lobby client: frames in through the client's
// hand-offs, messages out on its socket, a recording relay session.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { B, C, D, deferred, flush, harness, KEY, MATCH, OWN, player, type Harness } from '$lib/testing/matchHarness';
import { MAX_LISTED_REQUESTS } from './challenges.svelte';
import { recordWaitMs } from './hostStart.svelte';
import { keyDelay } from './keyCheck';
import { relayTexts } from '$lib/relay/texts';
import { matchTexts as T } from './matchTexts';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

const requestFrom = (uuid: string, game: string, extra: Record<string, unknown> = {}) => ({
  type: 'request',
  target_uuid: OWN,
  uuid,
  game_name: game,
  player_name: { [B]: 'Bob', [C]: 'Cat', [D]: 'Dan' }[uuid],
  cxn_method: 'relay',
  server: 'relay.test',
  port: '6000',
  mod: '',
  ...extra,
});

const validKey = (extra: Record<string, unknown> = {}) => ({
  type: 'key',
  uuid: B,
  cxn_method: 'relay',
  key: KEY,
  server: '127.0.0.2',
  port: '8001',
  opponent_uuid: B,
  game_name: 'vf4tuned',
  match_uuid: MATCH,
  delay: -1,
  ...extra,
});

const keyOf = (h: Harness) => h.sent().filter((m) => m.type === 'key');

/** A is the challenger: challenges sent, then the accept of `from` arrives. */
async function challengeAndAccept(h: Harness, from: string, game: string, extra: Record<string, unknown> = {}) {
  h.match.sendChallengeMsg(player(from), game);
  await h.recv({
    type: 'accept',
    target_uuid: OWN,
    uuid: from,
    game_name: game,
    player_name: 'x',
    cxn_method: 'relay',
    ...extra,
  });
}

/** The accepting side: `from`'s request listed and accepted. */
async function acceptFrom(h: Harness, from: string, game: string, extra: Record<string, unknown> = {}) {
  await h.recv(requestFrom(from, game, extra));
  h.match.sendAcceptMsg(h.match.activeRequests.find((r) => r.uuid === from)!);
}

describe('challenging and revoking', () => {
  it.each([
    ['vf4tuned', '', T.challenged('Bob', 'vf4tuned')],
    ['vf4tuned', 'card', T.challenged('Bob', 'vf4tuned', true)],
    ['scud', 'card', T.challenged('Bob', 'scud')],
  ])('a challenge in %s (mod %j) is sent, listed and logged', (game, mod, log) => {
    const h = harness();
    h.match.sendChallengeMsg(player(B), game, mod);
    const request = {
      type: 'request',
      target_uuid: B,
      uuid: OWN,
      game_name: game,
      player_name: 'Ann',
      cxn_method: 'relay',
      server: '127.0.0.2',
      port: '6000',
      mod,
    };
    expect(h.sent()).toEqual([request]);
    expect(h.match.pendingRequests).toEqual([request]);
    expect(h.logs).toEqual([log]);
  });

  it('a revoke leaves the challenges of other players and stops the relay host with the last one', async () => {
    const h = harness();
    await h.recv(requestFrom(B, 'vf4tuned'));
    await h.recv(requestFrom(C, 'vf4tuned'));
    h.match.sendChallengeMsg(player(B), 'vf4tuned');
    h.match.sendChallengeMsg(player(C), 'vf4tuned');
    h.sent();
    await h.match.sendRevokeMsg(player(B));
    expect(h.sent()).toEqual([{ type: 'revoke', uuid: B }]);
    expect(h.match.activeRequests.map((r) => r.uuid)).toEqual([C]);
    expect(h.match.pendingRequests.map((r) => r.target_uuid)).toEqual([C]);
    expect(h.relay.stopRelayHost).not.toHaveBeenCalled();
    await h.match.sendRevokeMsg(player(C));
    expect(h.relay.stopRelayHost).toHaveBeenCalledTimes(1);
    expect(h.logs.slice(-2)).toEqual([T.revoked('Bob'), T.revoked('Cat')]);
  });

  it('of two challenges, the first rejection keeps the relay host, the second stops it', async () => {
    const h = harness();
    h.match.sendChallengeMsg(player(B), 'vf4tuned');
    h.match.sendChallengeMsg(player(C), 'vf4tuned');
    await h.recv({ type: 'reject', uuid: B });
    expect(h.relay.stopRelayHost).not.toHaveBeenCalled();
    await h.recv({ type: 'reject', uuid: C });
    expect(h.relay.stopRelayHost).toHaveBeenCalledTimes(1);
    expect(h.logs.slice(-2)).toEqual([T.theyRejected('Bob'), T.theyRejected('Cat')]);
    expect(h.match.pendingRequests).toEqual([]);
  });

  it('a rejection of the last other challenge while waiting as host stops the relay host (ends the wait)', async () => {
    const h = harness();
    h.match.sendChallengeMsg(player(C), 'vf4tuned');
    await challengeAndAccept(h, B, 'vf4tuned');
    expect(h.relay.startHostWait).toHaveBeenCalled();
    expect(h.relay.stopRelayHost).not.toHaveBeenCalled();
    await h.recv({ type: 'reject', uuid: C });
    expect(h.relay.stopRelayHost).toHaveBeenCalledTimes(1);
  });

  it('a rejection from an unlisted player names "Opponent"', async () => {
    const h = harness({ players: [OWN] });
    h.match.sendChallengeMsg(player(B), 'vf4tuned');
    await h.recv({ type: 'reject', uuid: B });
    expect(h.logs.at(-1)).toBe(T.theyRejected(T.opponentName));
  });
});

describe('incoming challenges', () => {
  it.each([
    ['vf4tuned', 'card', T.challengedYou('Bob', 'vf4tuned', true)],
    ['vf4tuned', '', T.challengedYou('Bob', 'vf4tuned')],
    ['scud', 'card', T.challengedYou('Bob', 'scud')],
  ])('a request in %s (mod %j) is logged, notified and listed', async (game, mod, text) => {
    const h = harness();
    await h.recv(requestFrom(B, game, { mod }));
    expect(h.logs).toEqual([text]);
    expect(h.notifications.shown).toEqual([text]);
    expect(h.notifications.asked).toBe(1);
    expect(h.match.activeRequests).toEqual([requestFrom(B, game, { mod })]);
  });

  it('asks for the permission only when it is not granted, and shows nothing when refused', async () => {
    const h = harness();
    h.notifications.answer = 'denied';
    await h.recv(requestFrom(B, 'vf4tuned'));
    expect([h.notifications.asked, h.notifications.shown]).toEqual([1, []]);
    h.notifications.granted = true;
    await h.recv(requestFrom(C, 'vf4tuned'));
    expect(h.notifications.asked).toBe(1);
    expect(h.match.activeRequests).toHaveLength(2);
  });

  it('a request flood: unlisted senders ignored, one request per sender, at most 50, announced only so often', async () => {
    const many = Array.from({ length: 60 }, (_, i) => `uuid-many-${i}`);
    const h = harness({ players: [OWN, B, C, D, ...many] });
    h.notifications.granted = true;
    await h.recv(requestFrom('uuid-stranger', 'vf4tuned'));
    expect(h.match.activeRequests).toEqual([]);
    for (let i = 0; i < 1000; i++) await h.recv(requestFrom(B, i % 2 ? 'scud' : 'vf4tuned'));
    expect(h.match.activeRequests.map((r) => [r.uuid, r.game_name])).toEqual([[B, 'scud']]);
    expect([h.logs.length, h.notifications.shown.length]).toEqual([1, 1]); // once per sender per 10 s
    vi.advanceTimersByTime(10_000);
    for (const uuid of [B, C, D, ...many]) await h.recv(requestFrom(uuid, 'vf4tuned'));
    expect(h.match.activeRequests).toHaveLength(MAX_LISTED_REQUESTS);
    expect(h.match.activeRequests.at(-1)?.uuid).toBe(many[46]);
    expect([h.logs.length, h.notifications.shown.length]).toEqual([5, 5]); // five a minute in all
    vi.advanceTimersByTime(60_000);
    await h.recv(requestFrom(C, 'scud'));
    expect(h.logs.at(-1)).toBe(T.challengedYou('Cat', 'scud', false));
  });

  it('a revoke drops every challenge of its sender; one from anyone else does nothing', async () => {
    const h = harness();
    await h.recv(requestFrom(B, 'vf4tuned'));
    await h.recv(requestFrom(B, 'scud'));
    await h.recv(requestFrom(C, 'vf4tuned'));
    h.logs.splice(0);
    await h.recv({ type: 'revoke', uuid: D });
    expect(h.logs).toEqual([]);
    await h.recv({ type: 'revoke', uuid: B });
    expect(h.logs).toEqual([T.theyRevoked('Bob')]);
    expect(h.match.activeRequests.map((r) => r.uuid)).toEqual([C]);
  });

  it('Reject sends reject to the challenger and drops its challenges', async () => {
    const h = harness();
    await h.recv(requestFrom(B, 'vf4tuned'));
    await h.recv(requestFrom(C, 'vf4tuned'));
    h.match.sendRejectMsg(h.match.activeRequests[0]);
    expect(h.sent()).toEqual([{ type: 'reject', uuid: B }]);
    expect(h.match.activeRequests.map((r) => r.uuid)).toEqual([C]);
    expect(h.logs.at(-1)).toBe(T.youRejected('Bob'));
  });

  const accepts = [
    ['a Flycast game', 'vf4tuned', '', false, false],
    ['a player-card match', 'vf4tuned', 'card', true, false],
    ['a Supermodel game', 'scud', '', false, true],
  ] as const;

  it.each(accepts)('Accept of %s', async (_name, game, mod, card, waits) => {
    const h = harness();
    await acceptFrom(h, B, game, { mod });
    expect(h.sent()).toEqual([
      { type: 'accept', target_uuid: B, uuid: OWN, game_name: game, player_name: 'Ann', cxn_method: 'relay', mod },
    ]);
    // The card flag stays with this challenger until its key.
    expect(h.relay.cardMatch).toBe(false);
    expect(h.toasts).toEqual(
      waits ? [{ kind: 'info', text: T.waitingForFrameDelay('Bob'), options: { duration: Infinity } }] : [],
    );
    expect(h.logs.at(-1)).toBe(T.youAccepted('Bob'));
    expect(h.client.activePlayer.status).toBe('active');
    // B's key in that game is joined, with the card flag of this challenge.
    let cardAtJoin: boolean | null = null;
    h.relay.joinRelaySession.mockImplementation(async () => void (cardAtJoin = h.relay.cardMatch));
    await h.recv(validKey({ game_name: game }));
    expect(h.relay.joinRelaySession).toHaveBeenCalledWith('127.0.0.2', '8001', KEY, B, game, MATCH, -1);
    expect(cardAtJoin).toBe(card);
  });

  it.each(accepts)(
    'Accept of %s: the challenger leaving ends a frame-delay wait, told',
    async (_n, game, mod, _c, waits) => {
      const h = harness();
      await acceptFrom(h, B, game, { mod });
      await h.recv({ type: 'remove', uuid: B });
      expect(h.logs.at(-1)).toBe(waits ? T.theyDisconnected('Bob') : T.youAccepted('Bob'));
      expect(h.dismissed).toEqual(waits ? ['t1'] : []);
    },
  );

  it('accepting another challenge ends the frame-delay wait', async () => {
    const h = harness();
    await acceptFrom(h, B, 'scud');
    await acceptFrom(h, C, 'vf4tuned');
    expect(h.dismissed).toEqual(['t1']);
    // B is no longer awaited: its leaving says nothing.
    await h.recv({ type: 'remove', uuid: B });
    expect(h.logs.at(-1)).toBe(T.youAccepted('Cat'));
    expect(h.toasts).toHaveLength(1);
  });

  it.each([
    ['the challenger cancels (reject)', { type: 'reject', uuid: B }, T.theyCancelled('Bob')],
    ['the challenger leaves (remove)', { type: 'remove', uuid: B }, T.theyDisconnected('Bob')],
  ])('%s: the waiting toast ends with a log line and an info toast', async (_name, frame, text) => {
    const h = harness();
    await acceptFrom(h, B, 'scud');
    await h.recv(frame);
    expect(h.dismissed).toEqual(['t1']);
    expect(h.logs.at(-1)).toBe(text);
    expect(h.toasts.at(-1)).toEqual({ kind: 'info', text, options: undefined });
    // Neither awaited nor accepted any more: a later remove says nothing, a key from B is ignored.
    const told = h.logs.length;
    await h.recv({ type: 'remove', uuid: B });
    expect(h.logs).toHaveLength(told);
    await h.recv(validKey({ game_name: 'scud' }));
    expect(h.relay.joinRelaySession).not.toHaveBeenCalled();
  });

  it('the cancel of an unlisted challenger names "Opponent"', async () => {
    const h = harness();
    await acceptFrom(h, B, 'scud');
    await h.recv({ type: 'player', uuid: D, player_name: 'Dan' });
    h.client.allPlayers.splice(
      h.client.allPlayers.findIndex((p) => p.uuid === B),
      1,
    );
    await h.recv({ type: 'reject', uuid: B });
    expect(h.logs.at(-1)).toBe(T.theyCancelled(T.opponentName));
  });
});

describe('acceptance and the host start', () => {
  it('a Flycast acceptance writes the record, re-registers, sends the key with delay -1 and waits', async () => {
    const h = harness();
    await challengeAndAccept(h, B, 'vf4tuned');
    expect(h.logs).toContain(T.theyAccepted('Bob'));
    expect(h.writeMatchRecord).toHaveBeenCalledWith('vf4tuned', B, 1, h.client.allPlayers, null, MATCH);
    expect(h.authenticate).not.toHaveBeenCalled();
    expect(h.matchSession.currentMatchUuid).toBe(MATCH);
    expect(keyOf(h)).toEqual([
      {
        type: 'key',
        uuid: B,
        cxn_method: 'relay',
        key: KEY,
        server: '127.0.0.2',
        port: '8001',
        opponent_uuid: OWN,
        game_name: 'vf4tuned',
        match_uuid: MATCH,
        delay: -1,
      },
    ]);
    expect(h.relay.startHostWait).toHaveBeenCalledWith(MATCH, B, 'vf4tuned', false, -1);
    expect(h.relay.sessionKey).toBe('');
    expect(h.client.activePlayer.status).toBe('waiting');
    expect(h.match.pendingRequests).toEqual([]);
  });

  it.each([
    ['no pending challenge', async (_h: Harness) => {}],
    ['a challenge in another game', async (h: Harness) => h.match.sendChallengeMsg(player(B), 'scud')],
  ])('an accept with %s changes nothing', async (_name, before) => {
    const h = harness();
    await before(h);
    await h.recv(requestFrom(B, 'vf4tuned'));
    const pending = [...h.match.pendingRequests];
    h.logs.splice(0);
    h.sent();
    await h.recv({
      type: 'accept',
      target_uuid: OWN,
      uuid: B,
      game_name: 'vf4tuned',
      player_name: 'Bob',
      cxn_method: 'relay',
    });
    expect(h.logs).toEqual([]);
    expect(h.sent()).toEqual([]);
    expect(h.match.pendingRequests).toEqual(pending);
    expect(h.match.activeRequests).toHaveLength(1);
    expect(h.writeMatchRecord).not.toHaveBeenCalled();
    expect(h.dialog.frameDelayDialogOpen).toBe(false);
  });

  it('of pending challenges in two games, the accepted one is played', async () => {
    const h = harness();
    h.match.sendChallengeMsg(player(B), 'scud');
    await challengeAndAccept(h, B, 'vf4tuned');
    expect(h.relay.startHostWait).toHaveBeenCalledWith(MATCH, B, 'vf4tuned', false, -1);
    expect(h.dialog.frameDelayDialogOpen).toBe(false);
    expect(h.match.pendingRequests).toEqual([]);
  });

  it('an accept with mod card for an empty-mod challenge plays no card', async () => {
    const h = harness();
    await challengeAndAccept(h, B, 'vf4tuned', { mod: 'card' });
    expect(h.relay.startHostWait).toHaveBeenCalledWith(MATCH, B, 'vf4tuned', false, -1);
  });

  it('an accept from a player not in the list drops the challenge and starts nothing', async () => {
    const h = harness({ players: [OWN] });
    await challengeAndAccept(h, B, 'vf4tuned');
    expect(h.match.pendingRequests).toEqual([]);
    expect(h.writeMatchRecord).not.toHaveBeenCalled();
  });

  it.each([
    ['nothing else pending', false, 1],
    ['another challenge pending', true, 0],
  ])(
    'no key in a direct start, %s: reject to the opponent, the relay host stopped only when idle',
    async (_n, other, stops) => {
      const h = harness();
      if (other) h.match.sendChallengeMsg(player(C), 'vf4tuned');
      h.relay.keyAnswer = false;
      await challengeAndAccept(h, B, 'vf4tuned');
      expect(h.logs.at(-1)).toBe(T.noSessionKey);
      expect(h.sent().filter((m) => m.type !== 'request')).toEqual([{ type: 'reject', uuid: B }]);
      expect(h.relay.stopRelayHost).toHaveBeenCalledTimes(stops);
      expect(h.relay.startHostWait).not.toHaveBeenCalled();
    },
  );

  it.each([
    ['removed', { type: 'remove', uuid: B }],
    ['rejecting', { type: 'reject', uuid: B }],
  ])('an opponent %s before the key is sent ends the start as after no key', async (_name, frame) => {
    const h = harness();
    const key = deferred<boolean>();
    h.relay.keyAnswer = key;
    await challengeAndAccept(h, B, 'vf4tuned');
    h.sent();
    await h.recv(frame);
    key.resolve(true);
    await flush();
    expect(h.logs.at(-1)).toBe(T.noSessionKey);
    expect(h.sent()).toEqual([{ type: 'reject', uuid: B }]);
    expect(h.relay.stopRelayHost).toHaveBeenCalledTimes(1);
    expect(h.relay.startHostWait).not.toHaveBeenCalled();
  });

  it('with ATProto, the agent goes to the record', async () => {
    const h = harness({ login: 'atmosphere' });
    await challengeAndAccept(h, B, 'vf4tuned');
    expect(h.authenticate).toHaveBeenCalledTimes(1);
    expect(h.writeMatchRecord).toHaveBeenCalledWith('vf4tuned', B, 1, h.client.allPlayers, h.agent, MATCH);
  });
});

// Either side: a failed or slow log-in or post is said, the record is built
// unposted under the same id, and the match goes on.
describe('a failed match record', () => {
  const failures = [
    [
      'authenticate rejects',
      (h: Harness) => h.authenticate.mockRejectedValueOnce(new Error('bad password')),
      'bad password',
    ],
    ['the post rejects', (h: Harness) => h.writeMatchRecord.mockRejectedValueOnce(new Error('PDS down')), 'PDS down'],
    [
      'the post rejects with a text',
      (h: Harness) => h.writeMatchRecord.mockRejectedValueOnce('refused'),
      T.recordFailedToast,
    ],
  ] as const;

  it.each(failures)('host, %s: log line, toast, record kept, key sent', async (_name, fail, toast) => {
    const h = harness({ login: 'atmosphere' });
    fail(h);
    await challengeAndAccept(h, B, 'vf4tuned');
    expect(h.logs).toContain(T.recordFailedLog);
    expect(h.toasts).toEqual([{ kind: 'warning', text: toast }]);
    expect(h.writeMatchRecord.mock.calls.at(-1)).toEqual(['vf4tuned', B, 1, h.client.allPlayers, null, MATCH]);
    expect(keyOf(h)).toHaveLength(1);
    expect(h.matchSession.currentMatchUuid).toBe(MATCH);
  });

  it.each(failures)('guest, %s: log line, toast, record kept, relay session joined', async (_name, fail, toast) => {
    const h = harness({ login: 'atmosphere' });
    await acceptFrom(h, B, 'vf4tuned');
    fail(h);
    await h.recv(validKey());
    expect(h.logs).toContain(T.recordFailedLog);
    expect(h.toasts).toEqual([{ kind: 'warning', text: toast }]);
    expect(h.writeMatchRecord.mock.calls.at(-1)).toEqual(['vf4tuned', B, 2, h.client.allPlayers, null, MATCH]);
    expect(h.relay.joinRelaySession).toHaveBeenCalledTimes(1);
  });

  it('a log-in that never answers: the start goes on after 10,000 ms', async () => {
    const h = harness({ login: 'atmosphere' });
    h.authenticate.mockReturnValueOnce(new Promise(() => {}));
    await challengeAndAccept(h, B, 'vf4tuned');
    await vi.advanceTimersByTimeAsync(recordWaitMs - 1);
    expect(h.logs).not.toContain(T.recordFailedLog);
    await vi.advanceTimersByTimeAsync(1);
    await flush();
    expect(h.logs).toContain(T.recordFailedLog);
    expect(h.toasts).toEqual([{ kind: 'warning', text: T.recordFailedToast }]);
    expect(h.writeMatchRecord).toHaveBeenCalledWith('vf4tuned', B, 1, h.client.allPlayers, null, MATCH);
    expect(keyOf(h)).toHaveLength(1);
  });
});

describe('the frame-delay dialog', () => {
  async function dialogFor(h: Harness, from = B) {
    await challengeAndAccept(h, from, 'scud');
    h.sent();
  }

  it('a Supermodel acceptance notifies without asking and opens the dialog at 1', async () => {
    const h = harness();
    await dialogFor(h);
    expect(h.notifications.shown).toEqual([T.theyAccepted('Bob')]);
    expect(h.notifications.asked).toBe(0);
    expect([h.dialog.frameDelayDialogOpen, h.dialog.frameDelay]).toEqual([true, 1]);
    expect(h.writeMatchRecord).not.toHaveBeenCalled();
    // The dialog is for B in scud: Start sends the key there.
    await h.dialog.startWithFrameDelay();
    expect(keyOf(h)).toEqual([expect.objectContaining({ uuid: B, game_name: 'scud', delay: 1 })]);
  });

  it('Start with 3 sends the key with delay 3, waits as host and closes the dialog', async () => {
    const h = harness();
    await dialogFor(h);
    h.dialog.frameDelay = 3;
    await h.dialog.startWithFrameDelay();
    expect(keyOf(h)).toEqual([expect.objectContaining({ game_name: 'scud', delay: 3, uuid: B })]);
    expect(h.relay.startHostWait).toHaveBeenCalledWith(MATCH, B, 'scud', false, 3);
    expect(h.dialog.frameDelayDialogOpen).toBe(false);
    expect(h.client.activePlayer.status).toBe('waiting');
  });

  it('Cancel sends reject, stops the relay host, sets active and logs; the next dialog opens at 1', async () => {
    const h = harness();
    await dialogFor(h);
    h.dialog.frameDelay = 7;
    await h.dialog.cancelFrameDelay();
    expect(h.sent()).toEqual([
      { type: 'reject', uuid: B },
      expect.objectContaining({ type: 'status', status: 'active' }),
    ]);
    expect(h.relay.stopRelayHost).toHaveBeenCalledTimes(1);
    expect(h.logs.slice(-2)).toEqual([expect.stringContaining('active'), T.challengeCancelled]);
    expect(h.dialog.frameDelayDialogOpen).toBe(false);
    // Reset: Start does nothing, a second Cancel rejects nobody.
    await h.dialog.startWithFrameDelay();
    await h.dialog.cancelFrameDelay();
    expect(h.writeMatchRecord).not.toHaveBeenCalled();
    expect(h.sent().filter((m) => m.type !== 'status')).toEqual([]);
    await dialogFor(h);
    expect(h.dialog.frameDelay).toBe(1);
  });

  it('no key: nothing sent, the dialog stays; a second Start plays the same game; Cancel then rejects', async () => {
    const h = harness();
    await dialogFor(h);
    h.relay.keyAnswer = false;
    await h.dialog.startWithFrameDelay();
    expect(h.logs.at(-1)).toBe(T.noSessionKey);
    expect(h.sent()).toEqual([]);
    expect(h.dialog.frameDelayDialogOpen).toBe(true);
    h.relay.keyAnswer = true;
    await h.dialog.startWithFrameDelay();
    expect(h.writeMatchRecord.mock.calls.map((c) => c[0])).toEqual(['scud', 'scud']);
    expect(keyOf(h)).toEqual([expect.objectContaining({ game_name: 'scud', delay: 1 })]);
  });

  it('a rejection by the dialog opponent during Start ends it as after no key; the dialog stays', async () => {
    const h = harness();
    await dialogFor(h);
    const key = deferred<boolean>();
    h.relay.keyAnswer = key;
    const start = h.dialog.startWithFrameDelay();
    await h.recv({ type: 'reject', uuid: B });
    key.resolve(true);
    await start;
    expect(h.logs.at(-1)).toBe(T.noSessionKey);
    expect(keyOf(h)).toEqual([]);
    expect(h.dialog.frameDelayDialogOpen).toBe(true);
  });

  it('Start is offered only for a whole number 0..10 and not while a start runs', async () => {
    const h = harness();
    await dialogFor(h);
    for (const [value, ok] of [
      [0, true],
      [10, true],
      [11, false],
      [-1, false],
      [2.5, false],
      [null, false],
    ] as const) {
      h.dialog.frameDelay = value;
      expect([value, h.dialog.canStart]).toEqual([value, ok]);
    }
    h.dialog.frameDelay = 11;
    await h.dialog.startWithFrameDelay();
    expect(h.relay.reregisterRelaySession).not.toHaveBeenCalled();
    h.dialog.frameDelay = 2;
    const key = deferred<boolean>();
    h.relay.keyAnswer = key;
    const first = h.dialog.startWithFrameDelay();
    await flush();
    expect(h.dialog.canStart).toBe(false);
    await h.dialog.startWithFrameDelay();
    key.resolve(true);
    await first;
    expect(h.relay.reregisterRelaySession).toHaveBeenCalledTimes(1);
  });

  it('a second Supermodel acceptance is declined; the dialog stays with the first opponent', async () => {
    const h = harness();
    await dialogFor(h, B);
    h.match.sendChallengeMsg(player(C), 'scud');
    h.sent();
    await h.recv({
      type: 'accept',
      target_uuid: OWN,
      uuid: C,
      game_name: 'scud',
      player_name: 'Cat',
      cxn_method: 'relay',
    });
    expect(h.sent()).toEqual([{ type: 'reject', uuid: C }]);
    expect(h.dialog.frameDelay).toBe(1);
    await h.dialog.startWithFrameDelay();
    expect(keyOf(h)).toEqual([expect.objectContaining({ uuid: B, game_name: 'scud', delay: 1 })]);
  });

  it('an emulator close closes the dialog and sends nothing', async () => {
    const h = harness();
    await dialogFor(h);
    h.dialog.frameDelay = 4;
    await h.match.onGameClosed('vf4tuned', false);
    expect(h.dialog.frameDelayDialogOpen).toBe(false);
    expect(h.sent().filter((m) => m.type !== 'status')).toEqual([]);
    // Reset: a Cancel now rejects nobody.
    await h.dialog.cancelFrameDelay();
    expect(h.sent().filter((m) => m.type !== 'status')).toEqual([]);
  });

  it('the accepting side of a cancel: "{name} cancelled the challenge.", the challenger back to active', async () => {
    const challenger = harness();
    const accepting = harness({ settings: { uuid: B, player_name: 'Bob' } });
    await dialogFor(challenger);
    await acceptFrom(accepting, OWN, 'scud');
    await challenger.dialog.cancelFrameDelay();
    await accepting.recv({ type: 'reject', uuid: OWN }); // as the lobby forwards it
    expect(challenger.client.activePlayer.status).toBe('active');
    expect(accepting.logs.at(-1)).toBe(T.theyCancelled('Ann'));
    expect(accepting.dismissed).toEqual(['t1']);
  });
});

describe('the key (accepting side)', () => {
  it('a valid key takes the match id, ends the wait, writes the record as player 2 and joins', async () => {
    const h = harness();
    await acceptFrom(h, B, 'scud');
    await h.recv(validKey({ game_name: 'scud', delay: 3 }));
    expect(h.matchSession.currentMatchUuid).toBe(MATCH);
    expect(h.dismissed).toEqual(['t1']);
    expect(h.writeMatchRecord).toHaveBeenCalledWith('scud', B, 2, h.client.allPlayers, null, MATCH);
    expect(h.relay.joinRelaySession).toHaveBeenCalledWith('127.0.0.2', '8001', KEY, B, 'scud', MATCH, 3);
    // Acted on once: a second key is ignored, and B's leaving ends no wait.
    await h.recv(validKey({ game_name: 'scud', delay: 3 }));
    expect(h.relay.joinRelaySession).toHaveBeenCalledTimes(1);
    const told = h.logs.length;
    await h.recv({ type: 'remove', uuid: B });
    expect(h.logs).toHaveLength(told);
  });

  it('a key from a player whose challenge was not accepted is ignored', async () => {
    const h = harness();
    await h.recv(requestFrom(B, 'vf4tuned'));
    await h.recv(validKey());
    await h.recv(validKey({ opponent_uuid: C }));
    expect(h.relay.joinRelaySession).not.toHaveBeenCalled();
    expect(h.matchSession.currentMatchUuid).toBe('');
  });

  it.each([
    ['server host name', { server: 'relay.test' }],
    ['server 1.2.3', { server: '1.2.3' }],
    ['port 0', { port: '0' }],
    ['port 65536', { port: '65536' }],
    ['port 0x10', { port: '0x10' }],
    ['key abcdef', { key: 'abcdef' }],
    ['match_uuid x', { match_uuid: 'x' }],
    ['another game', { game_name: 'scud' }],
  ])('a key with %s is refused', async (_name, extra) => {
    const h = harness();
    await acceptFrom(h, B, 'vf4tuned');
    await h.recv(validKey(extra));
    expect(h.relay.joinRelaySession).not.toHaveBeenCalled();
    expect(h.matchSession.currentMatchUuid).toBe('');
  });

  it.each([
    [15, 15],
    ['15', 15],
    [0, 0],
    [-1, -1],
    [-3, -1],
    [2.5, -1],
    ['x', -1],
    [1001, -1],
    ['', -1],
  ])('delay %j is played as %d, never refusing the key', async (delay, played) => {
    const h = harness();
    await acceptFrom(h, B, 'vf4tuned');
    await h.recv(validKey({ delay }));
    expect(h.relay.joinRelaySession).toHaveBeenCalledWith('127.0.0.2', '8001', KEY, B, 'vf4tuned', MATCH, played);
    expect(keyDelay(delay)).toBe(played);
  });

  it("with ATProto the guest authenticates and posts under the key's match id", async () => {
    const h = harness({ login: 'atmosphere' });
    await acceptFrom(h, B, 'vf4tuned');
    await h.recv(validKey());
    expect(h.writeMatchRecord).toHaveBeenCalledWith('vf4tuned', B, 2, h.client.allPlayers, h.agent, MATCH);
  });
});

const acceptOf = (uuid: string, game: string) => ({
  type: 'accept',
  target_uuid: OWN,
  uuid,
  game_name: game,
  player_name: 'x',
  cxn_method: 'relay',
});

describe('one match at a time', () => {
  const phases: [string, string, (h: Harness) => void | Promise<void>][] = [
    ['the frame-delay dialog', 'scud', () => {}],
    [
      'a host start under way',
      'vf4tuned',
      (h) => {
        h.relay.keyAnswer = deferred<boolean>();
      },
    ],
    ['the host wait', 'vf4tuned', () => {}],
    ['the game', 'vf4tuned', (h) => h.launch('vf4tuned', B, null)],
  ];
  it.each(phases)('during %s a further accept is declined to its sender alone', async (phase, game, enter) => {
    const h = harness();
    for (const uuid of [B, C, D]) h.match.sendChallengeMsg(player(uuid), game);
    if (phase === 'a host start under way') await enter(h);
    await h.recv(acceptOf(B, game));
    if (phase === 'the game') await enter(h);
    h.sent();
    await h.recv(acceptOf(C, game));
    expect(h.sent()).toEqual([{ type: 'reject', uuid: C }]);
    expect(h.logs.at(-1)).toBe(T.declinedAcceptance('Cat'));
    expect(h.match.pendingRequests.map((r) => r.target_uuid)).toEqual([D]);
    expect(h.relay.reregisterRelaySession.mock.calls.length).toBeLessThanOrEqual(1);
    expect(h.relay.stopRelayHost).not.toHaveBeenCalled();
    // The dialog, when there is one, is still for B.
    expect(h.dialog.frameDelayDialogOpen).toBe(game === 'scud');
    if (game === 'scud') {
      await h.dialog.startWithFrameDelay();
      expect(keyOf(h).map((m) => m.uuid)).toEqual([B]);
    }
  });

  it('two accepts in one burst: the first is played, the second declined', async () => {
    const h = harness();
    for (const uuid of [B, C]) h.match.sendChallengeMsg(player(uuid), 'vf4tuned');
    h.sent();
    h.socket.frame(acceptOf(B, 'vf4tuned'));
    h.socket.frame(acceptOf(C, 'vf4tuned'));
    await flush();
    expect(
      h
        .sent()
        .filter((m) => m.type !== 'status')
        .map((m) => [m.type, m.uuid]),
    ).toEqual([
      ['reject', C],
      ['key', B],
    ]);
    expect(h.relay.reregisterRelaySession).toHaveBeenCalledTimes(1);
    expect(h.relay.startHostWait).toHaveBeenCalledWith(MATCH, B, 'vf4tuned', false, -1);
  });

  it('after the game an accept is acted on again', async () => {
    const h = harness();
    for (const uuid of [B, C]) h.match.sendChallengeMsg(player(uuid), 'vf4tuned');
    await h.recv(acceptOf(B, 'vf4tuned'));
    h.launch('vf4tuned', B, null);
    await h.match.onGameClosed('vf4tuned', false);
    h.sent();
    await h.recv(acceptOf(C, 'vf4tuned'));
    expect(keyOf(h).map((m) => m.uuid)).toEqual([C]);
  });
});

describe('the accepting side told of a reject', () => {
  it.each([['vf4tuned'], ['scud']])(
    '%s: a reject from the accepted challenger is "{name} cancelled the challenge."',
    async (game) => {
      const h = harness();
      await acceptFrom(h, B, game);
      await h.recv({ type: 'reject', uuid: B });
      expect(h.logs.at(-1)).toBe(T.theyCancelled('Bob'));
      expect(h.toasts.at(-1)).toEqual({ kind: 'info', text: T.theyCancelled('Bob'), options: undefined });
    },
  );

  it('a reject from a challenger never accepted says nothing', async () => {
    const h = harness();
    await h.recv(requestFrom(B, 'vf4tuned'));
    h.logs.splice(0);
    await h.recv({ type: 'reject', uuid: B });
    expect([h.logs, h.toasts]).toEqual([[], []]);
  });
});

describe('the player-card flag', () => {
  it.each([
    ['the card challenger rejected, then a plain key', true, C, false],
    ["both accepted, the card challenger's key", false, B, true],
    ["both accepted, the plain challenger's key", false, C, false],
  ])('%s', async (_name, cardRejects, keyFrom, card) => {
    const h = harness();
    await acceptFrom(h, B, 'vf4tuned', { mod: 'card' });
    if (cardRejects) await h.recv({ type: 'reject', uuid: B });
    await acceptFrom(h, C, 'vf4tuned');
    let cardAtJoin: boolean | null = null;
    h.relay.joinRelaySession.mockImplementation(async () => void (cardAtJoin = h.relay.cardMatch));
    await h.recv(validKey({ uuid: keyFrom, opponent_uuid: keyFrom }));
    expect(cardAtJoin).toBe(card);
  });
});

describe('the opponent leaves during the set-up', () => {
  it.each([
    ['no other challenge pending', [] as string[], 1],
    ['another challenge pending', [C], 0],
  ])('the frame-delay dialog closes with its text, %s', async (_name, others, stops) => {
    const h = harness();
    for (const uuid of others) h.match.sendChallengeMsg(player(uuid), 'scud');
    await challengeAndAccept(h, B, 'scud');
    h.sent();
    await h.recv({ type: 'remove', uuid: B });
    expect(h.dialog.frameDelayDialogOpen).toBe(false);
    expect(h.logs).toContain(T.theyDisconnected('Bob'));
    expect(h.toasts.at(-1)).toEqual({ kind: 'info', text: T.theyDisconnected('Bob'), options: undefined });
    expect(h.sent().filter((m) => m.type !== 'status')).toEqual([]);
    expect(h.client.activePlayer.status).toBe('active');
    expect(h.relay.stopRelayHost).toHaveBeenCalledTimes(stops);
    await h.dialog.startWithFrameDelay('scud');
    expect(h.writeMatchRecord).not.toHaveBeenCalled();
  });

  it('the host wait is cancelled, then the player is told', async () => {
    const h = harness();
    await challengeAndAccept(h, B, 'vf4tuned');
    expect(h.client.activePlayer.status).toBe('waiting');
    await h.recv({ type: 'remove', uuid: B });
    expect(h.relay.stopRelayHost).toHaveBeenCalledTimes(1);
    expect(h.logs.slice(-2)).toEqual([relayTexts.waitCancelled, T.theyDisconnected('Bob')]);
    expect(h.toasts.at(-1)).toEqual({ kind: 'info', text: T.theyDisconnected('Bob'), options: undefined });
  });

  it('a remove of anyone else leaves the wait alone', async () => {
    const h = harness();
    await challengeAndAccept(h, B, 'vf4tuned');
    await h.recv({ type: 'remove', uuid: C });
    expect(h.relay.stopRelayHost).not.toHaveBeenCalled();
  });

  it('a remove empties no challenge list', async () => {
    const h = harness();
    h.match.sendChallengeMsg(player(B), 'vf4tuned');
    await h.recv(requestFrom(B, 'vf4tuned'));
    await h.recv({ type: 'remove', uuid: B });
    expect(h.match.pendingRequests.map((r) => r.target_uuid)).toEqual([B]);
    expect(h.match.activeRequests.map((r) => r.uuid)).toEqual([B]);
  });
});
