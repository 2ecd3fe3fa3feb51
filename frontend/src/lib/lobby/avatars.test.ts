import { describe, expect, it } from 'vitest';
import { hosts } from '$lib/config/hosts';
import { avatarUrlById, gravatarUrl, playerAvatarUrl, playerNameById } from './avatars';

describe('avatars', () => {
  const gravatar = gravatarUrl('abc');
  it.each([
    [{ avatar: 'https://cdn.example/a.png', email_sha: 'abc' }, 'https://cdn.example/a.png'],
    [{ avatar: '', email_sha: 'abc' }, gravatar],
    [{ avatar: 'http://cdn.example/a.png', email_sha: 'abc' }, gravatar],
    [{ avatar: 'javascript:alert(1)', email_sha: 'abc' }, gravatar],
    [{ avatar: 'data:image/png;base64,AAAA', email_sha: '' }, ''],
    [{ avatar: 'not a url', email_sha: '' }, ''],
    [{ avatar: '', email_sha: '' }, ''],
  ])('%j gives %j', (fields, url) => {
    expect(playerAvatarUrl({ uuid: 'p', ...fields })).toBe(url);
  });

  it('by id: an unknown opponent has no picture and no name', () => {
    const players = [{ uuid: 'a', player_name: 'Ann', avatar: '', email_sha: 'abc' }];
    expect(avatarUrlById(players, 'a')).toBe(gravatar);
    expect(playerNameById(players, 'a')).toBe('Ann');
    expect(avatarUrlById(players, 'zz')).toBe('');
    expect(playerNameById(players, 'zz')).toBe('');
    expect(playerAvatarUrl(undefined)).toBe('');
    expect(gravatar).toBe(`https://${hosts.gravatar}/avatar/abc?s=40&d=identicon`);
  });

  const players = [
    { uuid: 'p1', player_name: 'ann', avatar: 'https://a/ann.png', email_sha: 'abc' },
    { uuid: 'p2', player_name: 'bob', avatar: '', email_sha: 'def' },
    { uuid: 'p3', player_name: 'cy', avatar: '', email_sha: '' },
  ];

  it('avatar helpers', () => {
    expect(playerAvatarUrl(players[0])).toBe('https://a/ann.png');
    expect(playerAvatarUrl(players[1])).toBe('https://www.gravatar.com/avatar/def?s=40&d=identicon');
    expect(playerAvatarUrl(players[2])).toBe('');
    expect(playerAvatarUrl(undefined)).toBe('');
    expect(gravatarUrl('')).toBe('');
    expect(avatarUrlById(players, 'p2')).toBe(gravatarUrl('def'));
    expect(avatarUrlById(players, 'nobody')).toBe('');
    expect(playerNameById(players, 'p1')).toBe('ann');
    expect(playerNameById(players, 'nobody')).toBe('');
  });
});
