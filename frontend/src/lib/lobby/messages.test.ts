import { describe, expect, it } from 'vitest';
import {
  acceptMessage,
  keyMessage,
  playerMessage,
  readKey,
  readNewPlayer,
  readPlayerFields,
  readRequest,
  rejectMessage,
  requestMessage,
  revokeMessage,
  statusMessage,
} from './messages';
import { newPlayer, playerFields } from '$lib/model/player';

const own = { ...newPlayer(), uuid: 'me', player_name: 'Ada', cxn_method: 'relay', server: 'relay.test', port: '6000' };

describe('sent messages', () => {
  it.each([
    ['player', JSON.stringify(playerMessage(own)), ['type', ...playerFields]],
    [
      'status',
      JSON.stringify(statusMessage('me', 'away')),
      ['type', 'uuid', 'status', 'game_name', 'opponent_uuid', 'match_uuid'],
    ],
    [
      'request',
      JSON.stringify(requestMessage(own, 'them', 'alpha')),
      ['type', 'target_uuid', 'uuid', 'game_name', 'player_name', 'cxn_method', 'server', 'port', 'mod'],
    ],
    ['reject', JSON.stringify(rejectMessage('them')), ['type', 'uuid']],
    ['revoke', JSON.stringify(revokeMessage('them')), ['type', 'uuid']],
  ])('%s keeps the protocol key order', (_type, text, keys) => {
    expect(Object.keys(JSON.parse(text))).toEqual(keys);
  });

  it('fills status and request defaults with empty text', () => {
    expect(statusMessage('me', 'away')).toEqual({
      type: 'status',
      uuid: 'me',
      status: 'away',
      game_name: '',
      opponent_uuid: '',
      match_uuid: '',
    });
    expect(requestMessage(own, 'them', 'alpha')).toEqual({
      type: 'request',
      target_uuid: 'them',
      uuid: 'me',
      game_name: 'alpha',
      player_name: 'Ada',
      cxn_method: 'relay',
      server: 'relay.test',
      port: '6000',
      mod: '',
    });
  });

  const acceptHead = '{"type":"accept","target_uuid":"them","uuid":"me","game_name":"alpha","player_name":"Ada"';
  it.each([
    ['absent', {}, `${acceptHead},"cxn_method":"relay"}`],
    ['empty', { mod: '' }, `${acceptHead},"cxn_method":"relay","mod":""}`],
    ['card', { mod: 'card' }, `${acceptHead},"cxn_method":"relay","mod":"card"}`],
  ])('accept with mod %s', (_name, mod, want) => {
    const received = readRequest({ type: 'request', uuid: 'them', game_name: 'alpha', ...mod });
    expect(JSON.stringify(acceptMessage(own, received))).toBe(want);
  });

  it('key carries relay as its method and the delay as a number', () => {
    const msg = keyMessage({
      uuid: 'them',
      key: 'ACDEFG',
      server: '198.51.100.1',
      port: '8001',
      opponent_uuid: 'me',
      game_name: 'alpha',
      match_uuid: 'm1',
      delay: -1,
    });
    expect(JSON.stringify(msg)).toBe(
      '{"type":"key","uuid":"them","cxn_method":"relay","key":"ACDEFG","server":"198.51.100.1","port":"8001",' +
        '"opponent_uuid":"me","game_name":"alpha","match_uuid":"m1","delay":-1}',
    );
    expect(readKey(JSON.parse(JSON.stringify(msg)))).toEqual(msg);
  });
});

describe('received player messages', () => {
  const full = Object.fromEntries(playerFields.map((f) => [f, `${f}-text`]));
  it.each([
    ['every field', { type: 'player', ...full }],
    ['some fields absent', { type: 'player', uuid: 'u1', player_name: 'Ann' }],
    ['numbers and booleans as text', { uuid: 'u2', port: 6000, status: true, games: Number.NaN }],
    ['objects, lists and null dropped', { uuid: 'u3', games: [1], location: { x: 1 }, did: null, avatar: undefined }],
    ['foreign keys left out', { uuid: 'u4', evil: 'x', __proto__: { player_name: 'inherited' } }],
  ])('a new entry from %s is the empty player with the read fields over it', (_name, msg) => {
    const entry = readNewPlayer(msg as Record<string, unknown>);
    expect(entry).toEqual({ ...newPlayer(), ...readPlayerFields(msg as Record<string, unknown>) });
    expect(Object.keys(entry)).toEqual([...playerFields]);
  });
});
