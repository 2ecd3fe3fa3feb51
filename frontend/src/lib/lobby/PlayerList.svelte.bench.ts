// The lobby's player list with 1,000 players of 20 games each: the first
// drawing, and the redraw after one player's status changed. Run with
//   npx vitest bench --run src/lib/lobby/PlayerList.svelte.bench.ts
// Not part of the test run. Prints each median beside the floor (100 ms) and
// the aim (50 ms). jsdom builds a DOM node far more slowly than the web
// view, so the first drawing's time here is an upper bound; BENCH_PLAYERS
// and BENCH_RUNS (default 3) shrink the run.
import { cleanup, render } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { bench } from 'vitest';
import { newPlayer, type Player } from '$lib/model/player';
import PlayerList from './PlayerList.svelte';

const FLOOR_MS = 100;
const AIM_MS = 50;
const PLAYERS = Number(process.env.BENCH_PLAYERS ?? 1000);
const RUNS = Number(process.env.BENCH_RUNS ?? 3);
const GAMES = 20;

function gamesOf(seed: number): string {
  const list = [];
  for (let g = 0; g < GAMES; g++) {
    const n = (seed * 7 + g * 3) % 60;
    list.push({
      label: `game${n}`,
      value: `game${n}`,
      hash: `h${n}`,
      hashes: [`h${n}`],
      emulator: n % 2 ? 'flycast' : 'supermodel',
    });
  }
  return JSON.stringify(list);
}

function lobby(): Player[] {
  const statuses = ['active', 'away', 'waiting', 'in-game'];
  return Array.from({ length: PLAYERS }, (_, i) => ({
    ...newPlayer(),
    uuid: `p${i}`,
    player_name: `Player ${i}`,
    status: statuses[i % 4],
    games: gamesOf(i),
    game_name: `game${(i * 7) % 60}`,
    opponent_uuid: i % 4 === 3 ? `p${i - 1}` : '',
    country_code: 'fi',
    did: i % 2 ? `did:plc:player${i}` : '',
  }));
}

const noop = () => {};
function props(allPlayers: Player[]) {
  const state = $state({
    allPlayers,
    activePlayer: { ...allPlayers[0], status: 'active' },
    pendingRequests: [],
    relayPort: '8001',
    searchTerm: '',
    hostRelaySession: async () => {},
    sendChallengeMsg: noop,
    sendRevokeMsg: noop,
    sendAwayMsg: noop,
    sendActiveMsg: noop,
    openTest: noop,
    reset: noop,
  });
  return state;
}

const times: Record<string, number[]> = { 'first drawing': [], 'one status change': [] };

function median(list: number[]): number {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? NaN;
}

function report(name: string): void {
  // The first sample is the warm-up's; tinybench calls the teardown more than once.
  const list = times[name].slice(1);
  if (list.length !== RUNS) return;
  const ms = median(list);
  const verdict = ms <= AIM_MS ? 'within the aim' : ms <= FLOOR_MS ? 'within the floor' : 'above the floor';
  process.stdout.write(
    `${name}, ${PLAYERS} players: ${ms.toFixed(1)} ms (median of ${list.length}; floor ${FLOOR_MS} ms, aim ${AIM_MS} ms): ${verdict}\n`,
  );
}

// Our own clock around the drawing only: building the lobby and clearing
// the document are not part of either time.
const options = (name: string) => ({ iterations: RUNS, warmupIterations: 1, time: 0, teardown: () => report(name) });

bench(
  'first drawing',
  () => {
    const p = props(lobby());
    const start = performance.now();
    render(PlayerList, p);
    flushSync();
    times['first drawing'].push(performance.now() - start);
    cleanup();
  },
  options('first drawing'),
);

bench(
  'one status change',
  () => {
    const p = props(lobby());
    render(PlayerList, p);
    flushSync();
    const i = 500 % PLAYERS;
    const start = performance.now();
    p.allPlayers[i] = { ...p.allPlayers[i], status: p.allPlayers[i].status === 'away' ? 'active' : 'away' };
    flushSync();
    times['one status change'].push(performance.now() - start);
    cleanup();
  },
  options('one status change'),
);
