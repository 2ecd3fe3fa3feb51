import { render } from '@testing-library/svelte';
import { describe, expect, it, vi } from 'vitest';
import ChallengePanel from './ChallengePanel.svelte';

describe('the challenge panel', () => {
  const players = [
    { uuid: 'p1', player_name: 'ann', avatar: 'https://a/ann.png', email_sha: 'abc' },
    { uuid: 'p2', player_name: 'bob', avatar: '', email_sha: 'def' },
    { uuid: 'p3', player_name: 'cy', avatar: '', email_sha: '' },
  ];

  it.each([
    [{ uuid: 'p1', player_name: 'ann', game_name: 'mvsc2' }, 'ann has challenged you in mvsc2.'],
    [
      { uuid: 'p1', player_name: 'ann', game_name: 'vf4tuned', mod: 'card' },
      'ann has challenged you in vf4tuned with a player card.',
    ],
    [{ uuid: 'p1', player_name: 'ann', game_name: 'mvsc2', mod: 'card' }, 'ann has challenged you in mvsc2.'],
    [
      { uuid: 'gone', player_name: '<img src=x onerror=alert(1)>', game_name: 'g' },
      '<img src=x onerror=alert(1)> has challenged you in g.',
    ],
  ])('sentence %#', (request, sentence) => {
    const accept = vi.fn();
    const reject = vi.fn();
    const { container, getAllByText } = render(ChallengePanel, {
      props: { activeRequests: [request], activePlayers: players, sendAcceptMsg: accept, sendRejectMsg: reject },
    });
    const cell = container.querySelector('[data-testid="challenge-sentence"]')!;
    expect(cell.textContent!.replace(/\s+/g, ' ').trim()).toBe(sentence);
    expect(container.querySelector('img[src="x"]')).toBeNull(); // names are text, never markup
    getAllByText('Accept').at(-1)!.closest('button')!.click();
    getAllByText('Reject').at(-1)!.closest('button')!.click();
    expect(accept).toHaveBeenCalledWith(request);
    expect(reject).toHaveBeenCalledWith(request);
  });
});
