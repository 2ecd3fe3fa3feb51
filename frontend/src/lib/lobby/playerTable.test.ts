import { afterEach, describe, expect, it, vi } from 'vitest';
import { hosts } from '$lib/config/hosts';
import { newPlayer, type Player } from '$lib/model/player';
import { forgetGames, memoisedGameLists, sortedGames } from './playerGames';
import {
  challengePlayer,
  gameBadges,
  listReplaysOf,
  otherRowClass,
  otherRows,
  ownRowClass,
  ownRows,
  profileLink,
  rowActions,
  safeDid,
} from './playerTable';

function player(fields: Partial<Player>): Player {
  return { ...newPlayer(), status: 'active', ...fields };
}
const games = (...list: object[]) => JSON.stringify(list);

const own = player({
  uuid: 'me',
  player_name: 'Me',
  server: 'relay.test',
  games: games(
    { label: 'mvc2', value: 'mvc2', hash: 'h-mvc2', emulator: 'flycast' },
    { label: 'vf4', value: 'vf4', hash: 'h-vf4', emulator: 'flycast' },
    { label: 'scud', value: 'scud', hash: 'h-scud', emulator: 'supermodel' },
    { label: 'Capcom vs SNK', value: 'cvs2', hash: 'h-cvs2', emulator: 'flycast' },
  ),
});
const ownSorted = sortedGames(own.games);

describe('the search filter', () => {
  const list = [
    own,
    player({ uuid: 'a', player_name: 'Alice', games: games({ label: 'x', value: 'x', emulator: 'flycast' }) }),
    player({ uuid: 'b', player_name: 'BOB', did: 'did:plc:AbC' }),
    player({ uuid: 'c', player_name: 'cy', games: games({ label: 'MVC2', value: 'MVC2', emulator: 'supermodel' }) }),
  ];
  it.each([
    ['', ['a', 'b', 'c']],
    ['flycast', ['a']], // the raw games text holds the emulator's name
    ['bob', ['b']],
    ['did:plc:AbC', []], // the needle is lower-cased, the DID is not
    ['did:plc:a', []],
    ['did:plc:', ['b']],
    ['mvc2', ['c']],
    ['me', []], // the own row is not among the others...
  ])('%j lists %j', (term, uuids) => {
    expect(otherRows(list, 'me', term).map((p) => p.uuid)).toEqual(uuids);
    // ...and is never filtered
    expect(ownRows(list, 'me')).toEqual([own]);
  });

  it('no own row without an own id or entry', () => {
    expect(ownRows([player({ uuid: '' })], '')).toEqual([]);
    expect(ownRows(list, 'gone')).toEqual([]);
  });
});

describe('the games memo', () => {
  it('is bounded by the characters of the lists it holds, and drops a list that is forgotten', () => {
    const big = (i: number) => games({ label: `g${i}`, value: `g${i}`, hash: 'x'.repeat(1024 * 1024) });
    for (let i = 0; i < 20; i++) sortedGames(big(i));
    expect(memoisedGameLists()).toBeLessThanOrEqual(16);
    const before = memoisedGameLists();
    forgetGames(big(19));
    expect(memoisedGameLists()).toBe(before - 1);
  }, 30_000);
});

describe('row classes', () => {
  it.each([
    ['', 'hidden', ''],
    ['active', 'bg-stone-900', ''],
    ['in-game', 'bg-stone-900 brightness-75', 'brightness-75'],
    ['away', 'bg-stone-900 opacity-70', 'opacity-70'],
    ['waiting', 'bg-stone-900 opacity-70', ''],
  ])('status %j: own %j, others %j', (status, ownClass, otherClass) => {
    expect(ownRowClass(status)).toBe(ownClass);
    expect(otherRowClass(player({ status }))).toBe(otherClass);
  });
});

describe('game badges', () => {
  const rowGames = games(
    { label: 'vf4', value: 'vf4', hash: 'other-dump', emulator: 'flycast' }, // same name, other dump
    { label: 'mvc2', value: 'mvc2', hash: 'h-mvc2', emulator: 'flycast' }, // common and owned
    { label: 'daytona', value: 'daytona', hash: 'h-day', emulator: 'supermodel' }, // not common
    { label: 'scud', value: 'scud', hash: 'h-scud', emulator: 'supermodel' }, // common and owned
    { label: 'plain', value: 'plain', hash: 'h-mvc2' }, // no emulator
    { label: 'Capcom vs SNK', value: 'Capcom vs SNK', hash: 'h-cvs2', emulator: 'flycast' }, // common, other value
  );
  const show = (row: Player) =>
    gameBadges(row, ownSorted).map((b) => [b.game.value, b.kind, b.variant, b.className, b.differentHash]);

  it('an active row: owned in outline, the rest filled; common at full opacity, else 30 %', () => {
    expect(show(player({ uuid: 'r', games: rowGames }))).toEqual([
      ['Capcom vs SNK', 'missing', 'default', 'bg-sky-900 hover:bg-sky-900 opacity-100', false],
      ['daytona', 'missing', 'default', 'bg-emerald-900 hover:bg-emerald-900 opacity-30', false],
      ['mvc2', 'owned', 'outline', 'bg-sky-900 hover:bg-sky-900 opacity-100', false],
      ['plain', 'missing', 'default', 'opacity-30', false],
      ['scud', 'owned', 'outline', 'bg-emerald-900 hover:bg-emerald-900 opacity-100', false],
      ['vf4', 'missing', 'default', 'bg-sky-900 hover:bg-sky-900 opacity-30', true],
    ]);
  });

  it('an in-game row: the game played first in the lighter shade, common 30 %, others 10 %', () => {
    expect(show(player({ uuid: 'r', status: 'in-game', game_name: 'scud', games: rowGames }))).toEqual([
      ['scud', 'active', 'outline', 'bg-emerald-800 hover:bg-emerald-800 opacity-100', false],
      ['Capcom vs SNK', 'missing', 'default', 'bg-sky-900 hover:bg-sky-900 opacity-30', false],
      ['daytona', 'missing', 'default', 'bg-emerald-900 hover:bg-emerald-900 opacity-10', false],
      ['mvc2', 'owned', 'outline', 'bg-sky-900 hover:bg-sky-900 opacity-30', false],
      ['plain', 'missing', 'default', 'opacity-10', false],
      ['vf4', 'missing', 'default', 'bg-sky-900 hover:bg-sky-900 opacity-10', true],
    ]);
  });

  it('a game of no known emulator has only its missing badge', () => {
    const row = player({
      uuid: 'r',
      status: 'in-game',
      game_name: 'mvc2',
      games: games({ label: 'mvc2', value: 'mvc2', hash: 'h-mvc2' }),
    });
    expect(show(row)).toEqual([]);
    expect(show({ ...row, status: 'active' })).toEqual([]); // owned: not drawn either
    expect(show({ ...row, status: 'active', games: games({ label: 'mvc2', value: 'mvc2', hash: 'x' }) })).toEqual([
      ['mvc2', 'missing', 'default', 'opacity-30', true],
    ]);
  });

  it('an entry whose label is not its value is shown once, at full opacity, when it is the game played', () => {
    const row = player({
      uuid: 'r',
      status: 'in-game',
      game_name: 'cvs2',
      games: games({ label: 'Capcom vs SNK', value: 'cvs2', hash: 'h-cvs2', emulator: 'flycast' }),
    });
    expect(show(row)).toEqual([['cvs2', 'active', 'outline', 'bg-sky-800 hover:bg-sky-800 opacity-100', false]]);
  });

  it('one row going through statuses, games and own lists is drawn as a fresh row in each state', () => {
    // The badges are kept per games text: a status that changes how they
    // draw, or a new own list, must not get the ones of an earlier state.
    const fresh = (row: Player, mine: string) => {
      // The same lists under texts of their own, so nothing is shared with `row`.
      const copy = { ...row, games: `${row.games} ` };
      return gameBadges(copy, sortedGames(`${mine} `)).map((b) => [b.game.value, b.kind, b.classes, b.differentHash]);
    };
    const row = player({ uuid: 'r', games: rowGames });
    const mineNow = own.games;
    const mineLater = games({ label: 'daytona', value: 'daytona', hash: 'h-day', emulator: 'supermodel' });
    const steps: [Partial<Player>, string][] = [
      [{ status: 'active' }, mineNow],
      [{ status: 'away' }, mineNow],
      [{ status: 'in-game', game_name: 'scud' }, mineNow],
      [{ status: 'in-game', game_name: 'mvc2' }, mineNow],
      [{ status: 'waiting', game_name: '' }, mineNow],
      [{ status: 'active' }, mineLater],
      [{ status: 'in-game', game_name: 'scud' }, mineLater],
    ];
    const seen = new Set<string>();
    for (const [fields, mine] of steps) {
      Object.assign(row, fields);
      const drawn = gameBadges(row, sortedGames(mine)).map((b) => [b.game.value, b.kind, b.classes, b.differentHash]);
      expect(drawn, JSON.stringify(fields)).toEqual(fresh(row, mine));
      seen.add(JSON.stringify(drawn));
    }
    expect(seen.size).toBe(5); // active, away and waiting draw alike; the rest differ
  });

  it('games text that is no JSON list gives no badges', () => {
    for (const text of ['', 'nope', '{"label":"x"}', 'null'])
      expect(show(player({ uuid: 'r', games: text }))).toEqual([]);
  });
});

describe('the actions of a row', () => {
  const rowGames = games(
    { label: 'vf4', value: 'vf4', hash: 'h-vf4', emulator: 'flycast' },
    { label: 'mvc2', value: 'mvc2', hash: 'h-mvc2', emulator: 'flycast' },
    { label: 'daytona', value: 'daytona', hash: 'h-day', emulator: 'supermodel' },
  );
  const kindOf = (row: Player, me: Player, pending: { target_uuid: string }[] = []) => {
    const a = rowActions(row, me, sortedGames(me.games), pending);
    if (a.kind === 'challenge')
      return `challenge${a.disabled ? ' disabled' : ''}: ${a.games.map((g) => g.value).join(',')}`;
    if (a.kind === 'own') return `own: toggle ${a.toggle}: ${a.testGames.map((g) => g.value).join(',')}`;
    if (a.kind === 'opponent') return `opponent ${a.opponentUuid}`;
    return a.kind;
  };

  it.each([
    // row status, own status, what the cell holds
    ['active', 'active', 'challenge: mvc2,vf4'],
    ['waiting', 'active', 'challenge: mvc2,vf4'],
    ['', 'active', 'challenge: mvc2,vf4'],
    ['active', 'away', 'challenge: mvc2,vf4'],
    ['active', 'in-game', 'challenge disabled: mvc2,vf4'],
    ['away', 'active', 'none'],
  ])('another row %j with own status %j: %s', (status, ownStatus, expected) => {
    expect(kindOf(player({ uuid: 'r', status, games: rowGames }), { ...own, status: ownStatus })).toBe(expected);
  });

  it('in-game rows show the opponent, or nothing without one', () => {
    expect(kindOf(player({ uuid: 'r', status: 'in-game', opponent_uuid: 'o' }), own)).toBe('opponent o');
    expect(kindOf(player({ uuid: 'r', status: 'in-game' }), own)).toBe('none');
    expect(kindOf({ ...own, status: 'in-game', opponent_uuid: 'o' }, { ...own, status: 'in-game' })).toBe('opponent o');
  });

  it.each([
    ['active', 'own: toggle away: cvs2,mvc2,scud,vf4'],
    ['waiting', 'own: toggle away: cvs2,mvc2,scud,vf4'],
    ['', 'own: toggle away: cvs2,mvc2,scud,vf4'],
    ['away', 'own: toggle active: cvs2,mvc2,scud,vf4'],
  ])('the own row with status %j: %s', (status, expected) => {
    const me = { ...own, status };
    expect(kindOf(me, me)).toBe(expected);
  });

  it('a pending challenge to the row turns Challenge into Revoke', () => {
    const row = player({ uuid: 'r', games: rowGames });
    expect(kindOf(row, own, [{ target_uuid: 'r' }])).toBe('revoke');
    expect(kindOf(row, own, [{ target_uuid: 'someone else' }])).toBe('challenge: mvc2,vf4');
  });

  it('no common game: disabled; a same-label game of another dump is not offered', () => {
    const row = player({ uuid: 'r', games: games({ label: 'vf4', value: 'vf4', hash: 'x', emulator: 'flycast' }) });
    expect(kindOf(row, own)).toBe('challenge disabled: ');
    expect(kindOf(player({ uuid: 'r', games: 'not json' }), own)).toBe('challenge disabled: ');
  });

  it('the same row is asked again against a new own list', () => {
    const row = player({ uuid: 'r', games: rowGames });
    const daytona = player({ uuid: 'me', games: games({ label: 'daytona', value: 'daytona', hash: 'h-day' }) });
    const other = player({ uuid: 'me', games: games({ label: 'daytona', value: 'daytona', hash: 'x' }) });
    expect([own, daytona, other, own].map((me) => kindOf(row, me))).toEqual([
      'challenge: mvc2,vf4',
      'challenge: daytona',
      'challenge disabled: ',
      'challenge: mvc2,vf4',
    ]);
  });
});

describe('the challenge sequence', () => {
  const row = player({ uuid: 'r', player_name: 'Rival' });

  it('registers the relay session first and sends only once it is registered', async () => {
    const order: string[] = [];
    let register!: () => void;
    const hostRelaySession = vi.fn(() => {
      order.push('register');
      return new Promise<void>((resolve) => (register = resolve));
    });
    const sendChallengeMsg = vi.fn(() => order.push('send'));
    const done = challengePlayer({ pendingRequests: [], hostRelaySession, sendChallengeMsg }, own, '8001', row, 'mvc2');
    await Promise.resolve();
    expect(order).toEqual(['register']);
    register();
    await done;
    expect(order).toEqual(['register', 'send']);
    expect(hostRelaySession).toHaveBeenCalledWith('relay.test', '8001');
    expect(sendChallengeMsg).toHaveBeenCalledWith(row, 'mvc2');
  });

  it('a failed registration sends nothing', async () => {
    const sendChallengeMsg = vi.fn();
    const hostRelaySession = vi.fn().mockRejectedValue(new Error('port in use'));
    await challengePlayer({ pendingRequests: [], hostRelaySession, sendChallengeMsg }, own, '8001', row, 'mvc2');
    expect(sendChallengeMsg).not.toHaveBeenCalled();
  });

  it('with a challenge pending it sends at once, without registering again', async () => {
    const sendChallengeMsg = vi.fn();
    const hostRelaySession = vi.fn();
    await challengePlayer(
      { pendingRequests: [{ target_uuid: 'x' }], hostRelaySession, sendChallengeMsg },
      own,
      '8001',
      row,
      'vf4',
    );
    expect(hostRelaySession).not.toHaveBeenCalled();
    expect(sendChallengeMsg).toHaveBeenCalledWith(row, 'vf4');
  });
});

describe('List Replays', () => {
  it('hands the DID over once the replays are listed', async () => {
    const row = player({ uuid: 'r', did: 'did:plc:abc' });
    const onListReplays = vi.fn();
    const list = vi.fn().mockResolvedValue(undefined);
    await listReplaysOf(list, onListReplays, row);
    expect(list).toHaveBeenCalledWith(row);
    expect(onListReplays).toHaveBeenCalledWith('did:plc:abc');
  });

  it('a failure hands nothing over', async () => {
    const onListReplays = vi.fn();
    await listReplaysOf(
      vi.fn().mockRejectedValue(new Error('Failed to fetch records: 500')),
      onListReplays,
      player({}),
    );
    expect(onListReplays).not.toHaveBeenCalled();
  });
});

describe('identities', () => {
  it.each([
    ['did:plc:abc123', true],
    ['did:web:example.com%3A8080', true],
    ['did:web:example.com', true],
    ['', false],
    ['did:plc:', false],
    ['did:PLC:abc', false],
    ['did:plc:abc/../x', false],
    ['did:plc:abc?x', false],
    ['did:plc:abc#x', false],
    ['did:plc:abc:', false],
    ['javascript:alert(1)', false],
  ])('%j is a usable DID: %s', (did, ok) => {
    expect(safeDid(did)).toBe(ok ? did : '');
  });

  afterEach(() => localStorage.clear());
  it.each([
    [
      'atmosphere',
      hosts.providerBlacksky,
      `https://${hosts.blackskyWeb}/profile/did:plc:x`,
      'Blacksky Profile',
      '/blacksky.svg',
      'Blacksky',
    ],
    [
      'atmosphere',
      hosts.providerEurosky,
      `https://${hosts.muWeb}/profile/did:plc:x`,
      'Mu Profile',
      '/eurosky.png',
      'Eurosky',
    ],
    [
      'atmosphere',
      hosts.atprotoDefaultProvider,
      `https://${hosts.blueskyWeb}/profile/did:plc:x`,
      'Bluesky Profile',
      '/bluesky.svg',
      'Bluesky',
    ],
    [
      'atmosphere',
      'https://pds.example',
      `https://${hosts.blueskyWeb}/profile/did:plc:x`,
      'Bluesky Profile',
      '/bluesky.svg',
      'Bluesky',
    ],
    [
      'gravatar',
      hosts.providerBlacksky,
      `https://${hosts.blueskyWeb}/profile/did:plc:x`,
      'Bluesky Profile',
      '/bluesky.svg',
      'Bluesky',
    ],
    [
      '',
      hosts.providerEurosky,
      `https://${hosts.blueskyWeb}/profile/did:plc:x`,
      'Bluesky Profile',
      '/bluesky.svg',
      'Bluesky',
    ],
  ])('log-in %j at %j links to %s', (method, service, href, title, icon, alt) => {
    expect(profileLink('did:plc:x', method, service)).toEqual({ href, title, icon, alt });
  });
});
