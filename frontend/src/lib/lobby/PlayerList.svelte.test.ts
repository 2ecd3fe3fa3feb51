import { cleanup, fireEvent, render, screen, within } from '@testing-library/svelte';
import { flushSync, tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PlayerEntry } from '$lib/lobby/entry.svelte';
import { newPlayer, type Player } from '$lib/model/player';
import PlayerList from './PlayerList.svelte';
import { playerTexts as texts } from './playerTexts';

function player(fields: Partial<Player>): Player {
  return { ...newPlayer(), status: 'active', ...fields };
}
const games = (...list: object[]) => JSON.stringify(list);
const mvc2 = { label: 'mvc2', value: 'mvc2', hash: 'h-mvc2', emulator: 'flycast' };
const vf4 = { label: 'vf4', value: 'vf4', hash: 'h-vf4', emulator: 'flycast' };

const me = () => player({ uuid: 'me', player_name: 'Me', server: 'relay.test', games: games(vf4, mvc2) });

function setup(fields: { allPlayers: Player[]; activePlayer?: Player; pendingRequests?: { target_uuid: string }[] }) {
  const calls: string[] = [];
  const props = $state({
    activePlayer: me(),
    pendingRequests: [] as { target_uuid: string }[],
    relayPort: '8001',
    searchTerm: '',
    hostRelaySession: vi.fn(async (host: string, port: string) => void calls.push(`register ${host}:${port}`)),
    sendChallengeMsg: vi.fn((p: Player, game: string) => void calls.push(`challenge ${p.uuid} ${game}`)),
    sendRevokeMsg: vi.fn((p: Player) => void calls.push(`revoke ${p.uuid}`)),
    sendAwayMsg: vi.fn(() => void calls.push('away')),
    sendActiveMsg: vi.fn(() => void calls.push('active')),
    openTest: vi.fn((game: string) => void calls.push(`test ${game}`)),
    reset: vi.fn(() => void calls.push('log out')),
    listPlayerReplays: vi.fn(async (p: Player) => void calls.push(`list ${p.uuid}`)),
    onListReplays: vi.fn((did: string) => void calls.push(`listed ${did}`)),
    ...fields,
  });
  render(PlayerList, props);
  return { props, calls };
}

function row(uuid: string): HTMLElement {
  return document.querySelector(`tr[data-uuid="${uuid}"]`) as HTMLElement;
}
function rowUuids(): string[] {
  return [...document.querySelectorAll('tr[data-testid="player-row"]')].map((r) => r.getAttribute('data-uuid')!);
}
async function openMenu(trigger: HTMLElement) {
  await fireEvent.pointerDown(trigger, { button: 0, pointerType: 'mouse' });
  await fireEvent.keyDown(trigger, { key: 'Enter' });
  await tick();
}

beforeEach(() => localStorage.setItem('enable_btn_txt', 'true'));
afterEach(() => {
  cleanup();
  localStorage.clear();
});

describe('the player list', () => {
  it('no players: the caption and no rows', () => {
    setup({ allPlayers: [] });
    expect(screen.getByText(texts.noPlayers)).toBeInTheDocument();
    expect(rowUuids()).toEqual([]);
  });

  it('the own row first, the others in arrival order, filtered by the search', async () => {
    const { props } = setup({
      allPlayers: [player({ uuid: 'a', player_name: 'Ann' }), me(), player({ uuid: 'b', player_name: 'Bob' })],
    });
    expect(rowUuids()).toEqual(['me', 'a', 'b']);
    expect(row('me')).toHaveClass('bg-stone-900');
    props.searchTerm = 'BOB';
    flushSync();
    expect(rowUuids()).toEqual(['me', 'b']);
    props.activePlayer = { ...props.activePlayer, status: '' };
    flushSync();
    expect(row('me')).toHaveClass('hidden');
  });

  it('header, icons and widths follow the button-text setting, read once', async () => {
    const { props } = setup({ allPlayers: [me(), player({ uuid: 'r', games: games(mvc2) })] });
    expect(screen.getByTestId('actions-head')).toHaveClass('w-[300px]');
    expect(screen.getByTestId('actions-head')).toHaveAttribute('title', texts.actions);
    expect(within(row('r')).getByTestId('challenge')).toHaveTextContent(texts.challenge);
    localStorage.setItem('enable_btn_txt', 'false');
    props.allPlayers = [...props.allPlayers, player({ uuid: 's', games: games(mvc2) })];
    flushSync();
    expect(within(row('s')).getByTestId('challenge')).toHaveTextContent(texts.challenge);
    cleanup();

    localStorage.setItem('enable_btn_txt', 'false');
    setup({
      allPlayers: [me(), player({ uuid: 'r', games: games(mvc2) }), player({ uuid: 'p', games: games(mvc2) })],
      pendingRequests: [{ target_uuid: 'p' }],
    });
    expect(screen.getByTestId('actions-head')).toHaveClass('w-[180px]');
    expect(within(row('r')).getByTestId('challenge')).toHaveTextContent('');
    for (const id of ['test', 'toggle-away', 'log-out'])
      expect(within(row('me')).getByTestId(id)).toHaveTextContent('');
    expect(within(row('p')).getByTestId('revoke')).toHaveTextContent(texts.revoke);
  });
});

describe('the actions of the rows', () => {
  it('own controls: Test lists every own game, Away, Log Out; Active while away', async () => {
    const { props, calls } = setup({ allPlayers: [me()] });
    const own = row('me');
    expect(within(own).getByTestId('toggle-away')).toHaveTextContent(texts.away);
    await fireEvent.click(within(own).getByTestId('toggle-away'));
    await fireEvent.click(within(own).getByTestId('log-out'));
    await openMenu(within(own).getByTestId('test'));
    const items = screen.getAllByRole('menuitem');
    expect(items.map((i) => i.textContent?.trim())).toEqual(['mvc2', 'vf4']);
    await fireEvent.click(items[1]);
    expect(calls).toEqual(['away', 'log out', 'test vf4']);

    props.activePlayer = { ...props.activePlayer, status: 'away' };
    props.allPlayers = [{ ...props.allPlayers[0], status: 'away' }];
    flushSync();
    expect(within(row('me')).getByTestId('toggle-active')).toHaveTextContent(texts.active);
    await fireEvent.click(within(row('me')).getByTestId('toggle-active'));
    expect(calls.at(-1)).toBe('active');
  });

  it('Challenge lists the owned games in sorted order and registers the relay before sending', async () => {
    const rival = player({
      uuid: 'r',
      games: games(
        vf4,
        { ...mvc2, hash: 'other dump' },
        { label: 'alpha', value: 'alpha', hash: 'x', emulator: 'flycast' },
        mvc2,
      ),
    });
    const { props, calls } = setup({ allPlayers: [me(), rival] });
    await openMenu(within(row('r')).getByTestId('challenge'));
    const items = screen.getAllByRole('menuitem');
    expect(items.map((i) => i.textContent?.trim())).toEqual(['mvc2', 'vf4']);
    await fireEvent.click(items[0]);
    await vi.waitFor(() => expect(calls).toEqual(['register relay.test:8001', 'challenge r mvc2']));

    props.pendingRequests = [{ target_uuid: 'r' }];
    flushSync();
    await fireEvent.click(within(row('r')).getByTestId('revoke'));
    expect(calls.at(-1)).toBe('revoke r');
  });

  it.each([
    ['the own status is in-game', 'in-game', games(mvc2)],
    ['no game is common', 'active', games({ ...mvc2, hash: 'other dump' })],
  ])('Challenge is disabled and does not open when %s', async (_, ownStatus, rivalGames) => {
    setup({
      allPlayers: [me(), player({ uuid: 'r', games: rivalGames })],
      activePlayer: { ...me(), status: ownStatus },
    });
    const trigger = within(row('r')).getByTestId('challenge');
    expect(trigger).toBeDisabled();
    await openMenu(trigger);
    expect(screen.queryAllByRole('menuitem')).toEqual([]);
  });

  it('Challenge: one button throughout, opened and closed as a trigger is', async () => {
    setup({ allPlayers: [me(), player({ uuid: 'r', games: games(mvc2) })] });
    const button = within(row('r')).getByTestId('challenge');
    const items = () => screen.queryAllByRole('menuitem').map((i) => i.textContent?.trim());
    expect(button).toHaveAttribute('aria-expanded', 'false');
    await fireEvent.keyDown(button, { key: 'Enter' });
    await tick();
    expect(items()).toEqual(['mvc2']);
    expect(within(row('r')).getByTestId('challenge')).toBe(button);
    expect(button).toHaveAttribute('aria-expanded', 'true');
    await fireEvent.keyDown(button, { key: ' ' });
    await tick();
    expect(button).toHaveAttribute('aria-expanded', 'false');
    await fireEvent.keyDown(button, { key: 'ArrowDown' });
    await tick();
    expect(button).toHaveAttribute('aria-expanded', 'true');
    expect(items()).toEqual(['mvc2']);
  });

  it('the Challenge and Test buttons drop their tooltips while their menus are open', async () => {
    setup({ allPlayers: [me(), player({ uuid: 'r', games: games(mvc2) })] });
    const challenge = within(row('r')).getByTestId('challenge');
    expect(challenge).toHaveAttribute('title', texts.challengeOpponent);
    await fireEvent.keyDown(challenge, { key: 'Enter' });
    await tick();
    expect(challenge).not.toHaveAttribute('title');
    await fireEvent.keyDown(challenge, { key: 'Enter' });
    await tick();
    expect(challenge).toHaveAttribute('title', texts.challengeOpponent);

    const test = within(row('me')).getByTestId('test');
    expect(test).toHaveAttribute('title', texts.testGame);
    await openMenu(test);
    expect(screen.queryAllByRole('menuitem').length).toBeGreaterThan(0);
    expect(test).not.toHaveAttribute('title');
  });

  it('a row’s badges are one tab stop; the arrow keys move it, a click searches', async () => {
    const { props } = setup({ allPlayers: [me(), player({ uuid: 'r', games: games(mvc2, vf4) })] });
    const badges = () => [...row('r').querySelectorAll<HTMLElement>('[data-testid="player-games"] [data-kind]')];
    expect(badges().map((b) => b.tabIndex)).toEqual([0, -1]);
    badges()[0].focus();
    await fireEvent.keyDown(badges()[0], { key: 'ArrowRight' });
    expect(document.activeElement).toBe(badges()[1]);
    expect(badges().map((b) => b.tabIndex)).toEqual([-1, 0]);
    await fireEvent.click(badges()[1]);
    expect(props.searchTerm).toBe('vf4');
  });

  it('an away row has no actions; an in-game row shows its opponent', () => {
    setup({
      allPlayers: [
        me(),
        player({ uuid: 'w', status: 'away' }),
        player({ uuid: 'g', status: 'in-game', opponent_uuid: 'o', game_name: 'mvc2' }),
        player({ uuid: 'o', player_name: 'Olga', status: 'in-game', opponent_uuid: 'ghost' }),
      ],
    });
    expect(within(row('w')).getByTestId('player-actions').querySelectorAll('button')).toHaveLength(0);
    expect(row('w')).toHaveClass('opacity-70');
    expect(row('g')).toHaveClass('brightness-75');
    expect(within(row('g')).getByTestId('opponent')).toHaveTextContent('Olga');
    expect(within(row('o')).getByTestId('opponent')).toHaveTextContent(/^\s*$/);
  });
});

describe('names, links and outside texts', () => {
  it('a name click searches for the DID, or for the name without a usable DID', async () => {
    const { props } = setup({
      allPlayers: [
        me(),
        player({ uuid: 'd', player_name: 'Dee', did: 'did:plc:dee' }),
        player({ uuid: 'n', player_name: 'Nod' }),
        player({ uuid: 'x', player_name: 'Xan', did: 'did:plc:x/../../evil' }),
      ],
    });
    await fireEvent.click(within(row('d')).getByTestId('player-name'));
    expect(props.searchTerm).toBe('did:plc:dee');
    props.searchTerm = '';
    flushSync();
    await fireEvent.click(within(row('x')).getByTestId('player-name'));
    expect(props.searchTerm).toBe('Xan');
    props.searchTerm = '';
    flushSync();
    expect(within(row('x')).queryByTestId('profile-link')).toBeNull();
    expect(within(row('n')).queryByTestId('list-replays')).toBeNull();
    const link = within(row('d')).getByTestId('profile-link');
    expect(link).toHaveAttribute('href', 'https://bsky.app/profile/did:plc:dee');
    expect(link).toHaveAttribute('target', '_blank');
  });

  it('List Replays lists first, then hands the DID over; a failure stops there', async () => {
    const { props, calls } = setup({ allPlayers: [me(), player({ uuid: 'd', did: 'did:plc:dee' })] });
    await fireEvent.click(within(row('d')).getByTestId('list-replays'));
    await vi.waitFor(() => expect(calls).toEqual(['list d', 'listed did:plc:dee']));

    props.listPlayerReplays = vi.fn().mockRejectedValue(new Error('Failed to fetch records: 500'));
    flushSync();
    await fireEvent.click(within(row('d')).getByTestId('list-replays'));
    await tick();
    expect(props.onListReplays).toHaveBeenCalledTimes(1);
  });

  it('names and games of other players are text', () => {
    const evil = '<img src=x onerror=window.__pwned=1>';
    setup({
      allPlayers: [
        me(),
        player({
          uuid: 'e',
          player_name: evil,
          games: games({ label: evil, value: evil, hash: 'h', emulator: 'flycast' }),
        }),
      ],
    });
    expect(within(row('e')).getByTestId('player-name')).toHaveTextContent(evil);
    expect(within(row('e')).getByTestId('player-games')).toHaveTextContent(evil);
    expect(row('e').querySelectorAll('img[src="x"]')).toHaveLength(0);
    expect((window as { __pwned?: unknown }).__pwned).toBeUndefined();
  });

  it('a row whose games hold a hostile value is drawn, and the table keeps changing after it', () => {
    const hostile = '[{"label":{"toString":0},"value":"alpha","hash":"x","emulator":"flycast"}]';
    const { props } = setup({ allPlayers: [me(), player({ uuid: 'h', player_name: 'Hal', games: hostile })] });
    expect(within(row('h')).getByTestId('player-games')).toHaveTextContent('alpha');
    props.allPlayers = [...props.allPlayers, player({ uuid: 'late', player_name: 'Late', games: games(mvc2) })];
    flushSync();
    expect(rowUuids()).toEqual(['me', 'h', 'late']);
    props.allPlayers = props.allPlayers.filter((p) => p.uuid !== 'late');
    props.searchTerm = 'hal';
    flushSync();
    expect(rowUuids()).toEqual(['me', 'h']);
  });

  it('the warning triangle marks a same-named game of another dump', () => {
    setup({ allPlayers: [me(), player({ uuid: 'r', games: games({ ...vf4, hash: 'other' }, mvc2) })] });
    const badges = within(row('r')).getByTestId('player-games');
    expect(within(badges).getByTitle(texts.sameNameDifferentHash).closest('button')).toHaveTextContent('vf4');
    expect(within(badges).getAllByTestId('different-hash')).toHaveLength(1);
  });
});

describe('a long list', () => {
  // The lobby client's entries hold their own state; plain players are made state by the props.
  it.each([
    ['plain players', player],
    ['lobby entries', (fields: Partial<Player>) => new PlayerEntry(player(fields))],
  ])(
    'of %s: only the rows in and near the view exist; spacers keep the height; rows keep their places',
    async (_kind, make) => {
      const others = Array.from({ length: 100 }, (_, i) =>
        make({ uuid: `p${i}`, player_name: `P${i}`, games: games(mvc2) }),
      );
      const { props } = setup({ allPlayers: [me(), ...others] });
      // Not laid out yet: the first rows of the list.
      expect(rowUuids()).toEqual(['me', ...others.slice(0, 40).map((p) => p.uuid)]);
      const table = document.querySelector('[data-testid="player-list-body"] table')!;
      expect(table).toHaveAttribute('aria-rowcount', '101');

      // A view of three 130 px rows, scrolled ten rows into the list.
      const view = screen.getByTestId('player-list-body');
      const spacer = row('p0').previousElementSibling as HTMLElement;
      Object.defineProperty(view, 'clientHeight', { configurable: true, value: 390 });
      spacer.getBoundingClientRect = () => ({ top: -1300 }) as DOMRect;
      await fireEvent.scroll(view);
      flushSync();
      expect(rowUuids()).toEqual(['me', ...others.slice(8, 15).map((p) => p.uuid)]);
      expect(spacer.style.height).toBe(`${8 * 130}px`);
      expect((row('p14').nextElementSibling as HTMLElement).style.height).toBe(`${(100 - 15) * 130}px`);
      expect(row('p8')).toHaveAttribute('aria-rowindex', '10');
      expect(within(row('p10')).getByTestId('challenge')).toBeEnabled();

      // A status far from the view builds nothing; one in it is drawn in place.
      const drawn = row('p10');
      props.allPlayers[60].status = 'away';
      props.allPlayers[11].status = 'away';
      flushSync();
      expect(rowUuids()).toHaveLength(8);
      expect(row('p10')).toBe(drawn);
      expect(within(row('p10')).queryByTestId('challenge')).toBeNull();

      // The search narrows the whole list, not only the drawn part; the short
      // list is scrolled back to its top, and the window is placed again.
      spacer.getBoundingClientRect = () => ({ top: 0 }) as DOMRect;
      props.searchTerm = 'P99';
      flushSync();
      await tick();
      flushSync();
      expect(rowUuids()).toEqual(['me', 'p99']);
      expect(table).toHaveAttribute('aria-rowcount', '2');
    },
  );

  it('shorter than the view: players who join next are drawn with their batch, and the view stays watched', async () => {
    const others = (n: number) =>
      Array.from({ length: n }, (_, i) => player({ uuid: `p${i}`, player_name: `P${i}`, games: games(mvc2) }));
    const { props } = setup({ allPlayers: [me(), ...others(1)] });
    const view = screen.getByTestId('player-list-body');
    const spacer = row('p0').previousElementSibling as HTMLElement;
    // A view of three 130 px rows, at the list's top.
    Object.defineProperty(view, 'clientHeight', { configurable: true, value: 390 });
    spacer.getBoundingClientRect = () => ({ top: 0 }) as DOMRect;
    await fireEvent.scroll(view);
    flushSync();
    const unwatched = vi.spyOn(view, 'removeEventListener');

    props.allPlayers = [me(), ...others(50)];
    flushSync(); // drawn before the rows are measured and the window placed again
    expect(rowUuids()).toEqual(['me', 'p0', 'p1', 'p2', 'p3', 'p4']);
    expect(unwatched).not.toHaveBeenCalled();

    // Scrolled far down, the list gets shorter than the scroll: its last rows are drawn.
    spacer.getBoundingClientRect = () => ({ top: -40 * 130 }) as DOMRect;
    props.allPlayers = [me(), ...others(10)];
    flushSync();
    await tick();
    flushSync();
    expect(rowUuids()).toEqual(['me', 'p8', 'p9']);
  });
});
