import { describe, expect, it } from 'vitest';
import {
  attachGameHashes,
  commonGames,
  fillGameHashes,
  filterGamesByRoms,
  gameHashes,
  normaliseGames,
  normaliseStoredGames,
  opponentGameHashes,
  parseGameList,
  MAX_GAME_ENTRIES,
  romForOpponentHash,
  romHashesForGame,
  romPathForLabel,
} from './games';
import { baseLabel, fileBaseName, fileStem, isVariantLabel, stripExtension } from './labels';
import type { RomEntry } from './types';

const H1 = '1'.repeat(64);
const H2 = '2'.repeat(64);
const H3 = '3'.repeat(64);
const rom = (label: string, hash = '', dir = '/roms'): RomEntry => ({ label, value: `${dir}/${label}.zip`, hash });

describe('labels', () => {
  it.each([
    ['C:\\ROMs\\alpha.zip', 'alpha.zip', 'alpha'],
    ['/roms/alpha.1.zip', 'alpha.1.zip', 'alpha.1'],
    ['D:/mixed\\sep/alpha.zip', 'alpha.zip', 'alpha'],
    ['/roms/readme', 'readme', ''],
    ['/roms/.hidden', '.hidden', ''],
    ['/roms/alpha.zip//', 'alpha.zip', 'alpha'],
    ['C:\\ROMs\\alpha.zip\\', 'alpha.zip', 'alpha'],
    ['alpha.zip', 'alpha.zip', 'alpha'],
  ])('%s: base name %j, stem %j', (path, base, stem) => {
    expect(fileBaseName(path)).toBe(base);
    expect(fileStem(path)).toBe(stem);
  });

  it.each([
    ['alpha.1', true, 'alpha'],
    ['alpha.12', true, 'alpha'],
    ['a.b.3', true, 'a.b'],
    ['.1', false, '.1'],
    ['alpha.', false, 'alpha.'],
    ['alpha.x1', false, 'alpha.x1'],
    ['alpha', false, 'alpha'],
  ])('%s: variant %s, base %j', (label, variant, base) => {
    expect(isVariantLabel(label)).toBe(variant);
    expect(baseLabel(label)).toBe(base);
  });

  it('stripExtension of a name without a dot is empty', () => {
    expect(stripExtension('readme')).toBe('');
    expect(stripExtension('a.b.c')).toBe('a.b');
  });
});

describe('the player own games against the ROMs', () => {
  const roms = [rom('alpha', H3, '/fly'), rom('beta', H1, '/sm'), rom('beta.1', H2, '/sm'), rom('alpha', H1, '/sm')];

  it('a label in both folders resolves to the first (Flycast) file; labels are exact', () => {
    expect(romPathForLabel('alpha', roms)).toBe('/fly/alpha.zip');
    expect(romPathForLabel('ALPHA', roms)).toBeUndefined();
  });

  it('filterGamesByRoms keeps games with a ROM of their label, in order; no ROMs keeps all', () => {
    const games = [{ label: 'beta' }, { label: 'ALPHA' }, { label: '' }, {}, { label: 'alpha' }];
    expect(filterGamesByRoms(games, roms)).toEqual([{ label: 'beta' }, { label: 'alpha' }]);
    expect(filterGamesByRoms(games, [])).toBe(games);
  });

  it('romHashesForGame: the exact dump first, then the variants, no repeats or empty hashes', () => {
    const list = [rom('beta.1', H2), rom('beta', H1), rom('beta.2', H1), rom('beta.3', ''), rom('betax', H3)];
    expect(romHashesForGame('beta', list)).toEqual([H1, H2]);
    expect(romHashesForGame('beta.2', list)).toEqual([H1, H2]);
    expect(romHashesForGame('gamma', list)).toEqual([]);
  });

  it('attachGameHashes folds a variant into its base game or drops it', () => {
    const sm = [rom('beta', H1), rom('beta.1', H2)];
    expect(attachGameHashes([{ label: 'beta.1', value: 'beta.1', emulator: 'supermodel' }], sm)).toEqual([
      { label: 'beta', value: 'beta', hash: H1, hashes: [H1, H2] },
    ]);
    expect(
      attachGameHashes([{ label: 'beta.1' }, { label: 'beta', value: 'beta', hash: H1, emulator: 'supermodel' }], sm),
    ).toEqual([{ label: 'beta', value: 'beta', hash: H1, emulator: 'supermodel', hashes: [H1, H2] }]);
    expect(attachGameHashes([{ label: 'gamma.1' }, { label: 'gamma' }], sm)).toEqual([{ label: 'gamma', hashes: [] }]);
  });

  it('with no ROMs attachGameHashes only removes empty hashes lists', () => {
    const games = [{ label: 'a', hashes: [] }, { label: 'b.1', hashes: [H1] }, { label: 'c' }];
    expect(attachGameHashes(games, [])).toEqual([{ label: 'a' }, { label: 'b.1', hashes: [H1] }, { label: 'c' }]);
  });

  it('fillGameHashes fills missing hashes in place from the first ROM of the label', () => {
    const games = [{ label: 'alpha' }, { label: 'beta', hash: 'kept' }, { label: 'none', hash: '' }];
    expect(fillGameHashes(games, roms)).toBe(games);
    expect(games.map((g) => g.hash)).toEqual([H3, 'kept', '']);
  });

  it('romForOpponentHash finds the dump of any variant with that hash', () => {
    const sm = [rom('x', H1), rom('x.1', H2)];
    expect(romForOpponentHash('x', H2, sm)).toBe('/roms/x.1.zip');
    expect(romForOpponentHash('x.1', H1, sm)).toBe('/roms/x.zip');
    expect(romForOpponentHash('x', H3, sm)).toBeUndefined();
    expect(romForOpponentHash('', H1, sm)).toBeUndefined();
    expect(romForOpponentHash('x', '', [rom('x', '')])).toBeUndefined();
  });

  it('while a folder is unlistable the stored games are kept, hashes still attached', () => {
    const games = [{ label: 'fly' }, { label: 'beta' }];
    const sm = [rom('beta', H1)];
    expect(normaliseGames(games, sm)).toEqual([{ label: 'beta', hashes: [H1] }]);
    expect(normaliseGames(games, sm, ['/fly'])).toEqual([
      { label: 'fly', hashes: [] },
      { label: 'beta', hashes: [H1] },
    ]);
  });

  it.each([
    ['empty text: an empty list', '  ', []],
    ['text that does not parse: unreadable', '[{', null],
    ['JSON that is not a list: unreadable', '{"label":"beta"}', null],
    [
      'old-style labels, objects as stored (keys kept), other elements skipped',
      JSON.stringify(['beta', { label: 'beta.1', value: 'b1', present: true }, { value: 'beta' }, 3, null, ['beta']]),
      [{ label: 'beta', value: 'beta', hashes: [H1, H2] }],
    ],
    [
      'an entry of a ROM keeps its own keys, hashes brought up to date',
      JSON.stringify([{ label: 'beta', value: 'beta', hash: 'old', hashes: ['old'], emulator: 'supermodel', x: 1 }]),
      [{ label: 'beta', value: 'beta', hash: 'old', hashes: [H1, H2], emulator: 'supermodel', x: 1 }],
    ],
  ])('normaliseStoredGames: %s', (_, text, want) => {
    expect(normaliseStoredGames(text, [rom('beta', H1), rom('beta.1', H2)], [])).toEqual(want);
  });

  it('normaliseStoredGames keeps every stored game while a folder is unlistable', () => {
    const text = JSON.stringify([{ label: 'fly', value: 'fly' }, 'beta']);
    expect(normaliseStoredGames(text, [rom('beta', H1)], ['/fly'])).toEqual([
      { label: 'fly', value: 'fly', hashes: [] },
      { label: 'beta', value: 'beta', hashes: [H1] },
    ]);
    expect(normaliseStoredGames(text, [], [])).toEqual([
      { label: 'fly', value: 'fly' },
      { label: 'beta', value: 'beta' },
    ]);
  });
});

describe('other players lists', () => {
  const list = (...items: unknown[]) => JSON.stringify(items);

  it('parseGameList reads old-style labels, new entries and junk', () => {
    const text = list(
      'alpha',
      { value: 'v', hash: 7, hashes: [7, '', 'h2'], emulator: 'flycast' },
      { label: '' },
      null,
      3,
      {
        label: 'x',
        hashes: 'nope',
        emulator: 1,
      },
    );
    expect(parseGameList(text)).toEqual([
      { label: 'alpha', value: 'alpha', hash: 'alpha', hashes: ['alpha'] },
      { label: 'v', value: 'v', hash: '7', hashes: ['7', 'h2'], emulator: 'flycast' },
      { label: 'x', value: 'x', hash: '', hashes: [] },
    ]);
  });

  it('values that are not text read as empty, never through their own toString', () => {
    const hostile =
      '[{"label":{"toString":0},"value":"alpha","hash":"x","emulator":"flycast"},' +
      '{"label":["b"],"value":{"valueOf":0},"hash":{"toString":0},"hashes":[{"toString":0},"h"]},' +
      '{"label":true,"value":1e400,"hash":2}]';
    expect(parseGameList(hostile)).toEqual([
      { label: 'alpha', value: 'alpha', hash: 'x', hashes: ['x'], emulator: 'flycast' },
      { label: 'true', value: 'true', hash: '2', hashes: ['2'] },
    ]);
  });

  it('reads at most MAX_GAME_ENTRIES entries of a list', () => {
    const long = JSON.stringify(Array.from({ length: MAX_GAME_ENTRIES + 50 }, (_, i) => `g${i}`));
    const games = parseGameList(long);
    expect(games).toHaveLength(MAX_GAME_ENTRIES);
    expect(games.at(-1)?.label).toBe(`g${MAX_GAME_ENTRIES - 1}`);
  });

  it.each(['', 'not json', '{"label":"a"}', 'null', undefined])('%j gives no games', (text) => {
    expect(parseGameList(text)).toEqual([]);
  });

  it('gameHashes: the list, else the single hash, else nothing', () => {
    expect(gameHashes({ hash: 'a', hashes: ['b'] })).toEqual(['b']);
    expect(gameHashes({ hash: 'a', hashes: [] })).toEqual(['a']);
    expect(gameHashes({})).toEqual([]);
  });

  it.each([
    ['a shared dump', list({ label: 'alpha', hash: H1 }), list({ label: 'alpha', hashes: [H2, H1] }), ['alpha']],
    ['different dumps', list({ label: 'alpha', hash: H1 }), list({ label: 'alpha', hash: H2 }), []],
    ['no hash at all', list({ label: 'alpha' }), list({ label: 'alpha' }), []],
    ['case differs', list({ label: 'ALPHA', hash: H1 }), list({ label: 'alpha', hash: H1 }), []],
    ['two old-style lists', list('alpha'), list('alpha'), ['alpha']],
    ['old-style against new-style', list('alpha'), list({ label: 'alpha', hash: H1 }), []],
    ['unreadable list', list({ label: 'alpha', hash: H1 }), 'oops', []],
  ])('commonGames with %s', (_, a, b, labels) => {
    expect(commonGames({ games: a }, { games: b }).map((g) => g.label)).toEqual(labels);
  });

  it('commonGames keeps A order', () => {
    const a = list({ label: 'b', hash: H1 }, { label: 'a', hash: H2 });
    const b = list({ label: 'a', hash: H2 }, { label: 'b', hash: H1 });
    expect(commonGames({ games: a }, { games: b }).map((g) => g.label)).toEqual(['b', 'a']);
  });

  it('opponentGameHashes by label or value of the first matching entry', () => {
    const players = [
      { uuid: 'p1', games: list({ label: 'x', value: 'y', hashes: [H1, H2] }, { label: 'y', hash: H3 }) },
      { uuid: 'p2', games: 'broken' },
    ];
    expect(opponentGameHashes('p1', 'y', players)).toEqual([H1, H2]);
    expect(opponentGameHashes('p1', 'z', players)).toEqual([]);
    expect(opponentGameHashes('p2', 'x', players)).toEqual([]);
    expect(opponentGameHashes('nobody', 'x', players)).toEqual([]);
  });
});
