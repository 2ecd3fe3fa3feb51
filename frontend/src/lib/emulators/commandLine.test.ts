import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from '$lib/testing/fakeBridge';
import { createServerProfile } from '$lib/frame/serverProfile';
import {
  cleanPlaceholderValues,
  digitsAndDots,
  digitsOnly,
  filterLaunchArg,
  filterToken,
  fillTemplate,
  launchTokenPattern,
  playerNameToken,
  tokenizeTemplate,
} from './commandLine';
import {
  emulatorFolderName,
  emulatorForGame,
  flycastEmulator,
  flycastExtraArgs,
  HOST,
  JOIN,
  supermodelEmulator,
  TEST,
} from './definitions';

const rom = (label: string) => ({ label, value: `/roms/${label}.zip`, hash: '' });

describe('cleaners', () => {
  it.each([
    [playerNameToken, 'Ann Lee #1', 'Ann_Lee_1'],
    [playerNameToken, 'Zoë-x.y', 'Zo-x.y'],
    [playerNameToken, 'ÄÖÜ', ''],
    [digitsAndDots, '203.0.113.7', '203.0.113.7'],
    [digitsAndDots, '203.0.113.7:8001', '203.0.113.78001'],
    [digitsOnly, ' 6000/udp', '6000'],
    [digitsOnly, '-1', '1'],
  ])('%o(%j) = %j', (clean, input, output) => {
    expect(clean(input)).toBe(output);
  });
});

describe('tokens', () => {
  it.each([
    ['  -config  ', '-config'],
    ['network:server=1.2.3.4', 'network:server=1.2.3.4'],
    ['MIREL:Upper=Yes', 'MIREL:Upper=Yes'],
    ['a/b', 'a/b'],
    ['C:\\Replays', ''],
    ['two words', ''],
    ['"quoted"', ''],
    ['é', ''],
    ['', ''],
  ])('filterToken(%j) = %j', (token, out) => {
    expect(filterToken(token)).toBe(out);
  });

  it('the token pattern is ASCII only, matched case-insensitively', () => {
    expect(launchTokenPattern.flags).toContain('i');
    expect(launchTokenPattern.flags).not.toContain('u');
    expect(launchTokenPattern.test('\u212A')).toBe(false); // the Kelvin sign folds to k only with the Unicode flag
  });

  it.each([
    ['mirel:ReplayFilename=C:\\Replays\\a b.flyr', 'mirel:ReplayFilename=C:\\Replays\\a b.flyr'],
    ['  -replay-file=/r/a&b %x.supr ', '-replay-file=/r/a&b %x.supr'],
    ['mirel:ReplayFilename=', ''],
    ['-replay-file=a\0b', ''],
    ['MIREL:replayfilename=C:\\x', ''], // the prefix is compared exactly
    ['C:\\Replays', ''],
    ['-host', '-host'],
  ])('filterLaunchArg(%j) = %j', (arg, out) => {
    expect(filterLaunchArg(arg)).toBe(out);
  });

  it('runs of blanks and tabs give no empty argument', () => {
    expect(tokenizeTemplate('  -netplay \t\t -host   -true-hz\t')).toEqual(['-netplay', '-host', '-true-hz']);
  });
});

describe('templates', () => {
  it('the Flycast Test template gives six arguments', () => {
    expect(tokenizeTemplate(flycastEmulator.cmds[TEST].arg)).toEqual([
      '-config',
      'network:GGPO=no',
      '-config',
      'mirel:TestGame=yes',
      '-config',
      'mirel:RecordMatches=yes',
    ]);
  });

  it('the Supermodel Host template with no delay, port 6000 and target 8001 gives seven arguments', () => {
    const values = cleanPlaceholderValues({ SOURCEPORT: '6000', TARGETPORT: '8001', SELDELAY: '' });
    expect(fillTemplate(supermodelEmulator.cmds[HOST].arg, values)).toEqual([
      '-netplay',
      '-delay=',
      '-source-port=6000',
      '-target-port=8001',
      '-host',
      '-ppc-frequency=0',
      '-true-hz',
    ]);
  });

  it('fills every placeholder in one pass: a player named SELDELAY keeps the name', () => {
    const values = cleanPlaceholderValues({
      RELAYIP: '203.0.113.7',
      SOURCEPORT: '6000',
      TARGETPORT: '8001',
      PLAYERNAME: 'SELDELAY',
      SELDELAY: '3',
    });
    const args = fillTemplate(flycastEmulator.cmds[JOIN].arg, values);
    expect(args).toContain('mirel:PlayerName=SELDELAY');
    expect(args).toContain('network:server=203.0.113.7');
    expect(fillTemplate('-delay=SELDELAY -name=PLAYERNAME', values)).toEqual(['-delay=3', '-name=SELDELAY']);
  });

  it('a refused value token goes alone; its -config stays', () => {
    expect(fillTemplate('-config mirel:PlayerName=PLAYERNAME', { PLAYERNAME: 'a"b' })).toEqual(['-config']);
  });
});

describe('definitions', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge({ get_server_profile: () => 'localhost' });
  });
  afterEach(() => bridge.uninstall());

  it.each([
    ['in neither list', [], [], flycastEmulator],
    ['Flycast only', ['g'], [], flycastEmulator],
    ['Supermodel only', [], ['g'], supermodelEmulator],
    ['in both lists', ['g'], ['g'], flycastEmulator],
    ['case differs', [], ['G'], flycastEmulator],
  ])('a label %s', (_, fly, sm, expected) => {
    expect(emulatorForGame('g', fly.map(rom), sm.map(rom))).toBe(expected);
  });

  it('names the bundle folder and the spectator host of the selected profile', async () => {
    expect(emulatorFolderName(flycastEmulator)).toBe('flycast-mirel');
    expect(emulatorFolderName(supermodelEmulator)).toBe('supermodel-mirel');
    expect(emulatorFolderName({ name: 'x', path: 'emulator', cmds: [] })).toBe('');
    const profile = createServerProfile((command) => bridge.invoke(command));
    await profile.load();
    expect(flycastExtraArgs(flycastEmulator, profile.emulatorHost())).toEqual([
      '-config',
      'mirel:SpectatorIP=127.0.0.1',
    ]);
    expect(flycastExtraArgs(supermodelEmulator, profile.emulatorHost())).toEqual([]);
  });

  it('carries the Replay templates in the fourth place', () => {
    expect(flycastEmulator.cmds.map((c) => c.name)).toEqual(['Test', 'Host', 'Join', 'Replay']);
    expect(flycastEmulator.cmds[3].arg).toMatch(/mirel:ReplayFilename="REPLAYFILENAME"$/);
    expect(supermodelEmulator.cmds[3].arg).toBe('-replay-file=REPLAYFILENAME');
  });
});
