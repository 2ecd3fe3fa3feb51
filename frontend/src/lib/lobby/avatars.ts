// Avatar pictures and names of players (pure).
import { hosts } from '$lib/config/hosts';

export interface PlayerLike {
  uuid?: string;
  player_name?: string;
  avatar?: string;
  email_sha?: string;
}

export function gravatarUrl(emailSha: string | undefined | null): string {
  if (!emailSha) return '';
  return `https://${hosts.gravatar}/avatar/${encodeURIComponent(emailSha)}?s=40&d=identicon`;
}

// Another player's avatar address reaches an image source: only https.
function isHttpsUrl(text: string): boolean {
  try {
    return new URL(text).protocol === 'https:';
  } catch {
    return false;
  }
}

export function playerAvatarUrl(player: PlayerLike | undefined | null): string {
  if (!player) return '';
  if (player.avatar && isHttpsUrl(player.avatar)) return player.avatar;
  if (player.email_sha) return gravatarUrl(player.email_sha);
  return '';
}

export function avatarUrlById(players: PlayerLike[], id: string): string {
  return playerAvatarUrl(players.find((p) => p.uuid === id));
}

export function playerNameById(players: PlayerLike[], id: string): string {
  return players.find((p) => p.uuid === id)?.player_name ?? '';
}
