// The lobby's record of one player. Every field is text; the field order is
// the order of the keys in the `player` message (client -> lobby).
export interface Player {
  uuid: string;
  player_name: string;
  games: string;
  game_name: string;
  status: string;
  opponent_uuid: string;
  cxn_method: string;
  server: string;
  port: string;
  location: string;
  country_code: string;
  email_sha: string;
  did: string;
  identifier: string;
  avatar: string;
}

export const playerFields = [
  'uuid',
  'player_name',
  'games',
  'game_name',
  'status',
  'opponent_uuid',
  'cxn_method',
  'server',
  'port',
  'location',
  'country_code',
  'email_sha',
  'did',
  'identifier',
  'avatar',
] as const satisfies readonly (keyof Player)[];

export type PlayerStatus = 'active' | 'away' | 'waiting' | 'in-game' | '';

/** A Player with every field empty. */
export function newPlayer(): Player {
  const p = {} as Player;
  for (const f of playerFields) p[f] = '';
  return p;
}
