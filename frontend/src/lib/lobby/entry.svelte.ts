import type { Player } from '$lib/model/player';

/**
 * One entry of the lobby's player list. The uuid, the entry's key, is a plain
 * field; the others are accessors over a plain record and one version state,
 * which a write of a new value moves on, so whatever read a field of the
 * entry is drawn again. A lobby sends its thousand players at once and then
 * a stream of status changes, and a proxied object costs several times more
 * to make and on every read and write. The accessors are no own properties:
 * `toJSON` (and so JSON.stringify) gives the plain Player.
 */
export class PlayerEntry implements Player {
  uuid: string;
  readonly #fields: Player;
  #version = $state(0);
  #writes = 0;

  constructor(fields: Player) {
    this.uuid = fields.uuid;
    this.#fields = fields;
  }

  #read(): Player {
    void this.#version;
    return this.#fields;
  }

  #write(key: Exclude<keyof Player, 'uuid'>, value: string): void {
    if (this.#fields[key] === value) return;
    this.#fields[key] = value;
    this.#version = ++this.#writes; // set, not read-and-set: a write in an effect does not make it depend on the entry
  }

  get player_name() {
    return this.#read().player_name;
  }
  set player_name(v: string) {
    this.#write('player_name', v);
  }
  get games() {
    return this.#read().games;
  }
  set games(v: string) {
    this.#write('games', v);
  }
  get game_name() {
    return this.#read().game_name;
  }
  set game_name(v: string) {
    this.#write('game_name', v);
  }
  get status() {
    return this.#read().status;
  }
  set status(v: string) {
    this.#write('status', v);
  }
  get opponent_uuid() {
    return this.#read().opponent_uuid;
  }
  set opponent_uuid(v: string) {
    this.#write('opponent_uuid', v);
  }
  get cxn_method() {
    return this.#read().cxn_method;
  }
  set cxn_method(v: string) {
    this.#write('cxn_method', v);
  }
  get server() {
    return this.#read().server;
  }
  set server(v: string) {
    this.#write('server', v);
  }
  get port() {
    return this.#read().port;
  }
  set port(v: string) {
    this.#write('port', v);
  }
  get location() {
    return this.#read().location;
  }
  set location(v: string) {
    this.#write('location', v);
  }
  get country_code() {
    return this.#read().country_code;
  }
  set country_code(v: string) {
    this.#write('country_code', v);
  }
  get email_sha() {
    return this.#read().email_sha;
  }
  set email_sha(v: string) {
    this.#write('email_sha', v);
  }
  get did() {
    return this.#read().did;
  }
  set did(v: string) {
    this.#write('did', v);
  }
  get identifier() {
    return this.#read().identifier;
  }
  set identifier(v: string) {
    this.#write('identifier', v);
  }
  get avatar() {
    return this.#read().avatar;
  }
  set avatar(v: string) {
    this.#write('avatar', v);
  }

  toJSON(): Player {
    return { ...this.#read(), uuid: this.uuid };
  }
}
