import { describe, expect, it } from 'vitest';
import {
  acceptMessage,
  keyMessage,
  playerMessage,
  readKey,
  readRequest,
  rejectMessage,
  requestMessage,
  revokeMessage,
  statusMessage,
} from './messages';
import { newPlayer, playerFields } from './types';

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
