// The frame-delay dialog on a real match flow (lobby client on an in-process
// socket, recording relay): what the player sees and what each key and
// button sends.
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';

// jsdom has no ResizeObserver; the slider observes its track with one.
vi.hoisted(() => {
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
});
import { B, flush, harness, OWN, player } from '$lib/testing/matchHarness';
import FrameDelayDialog from './FrameDelayDialog.svelte';
import { matchTexts as T } from './matchTexts';

afterEach(() => cleanup());

async function openDialog() {
  const h = harness();
  render(FrameDelayDialog, { match: h.dialog });
  h.match.sendChallengeMsg(player(B), 'scud');
  await h.recv({
    type: 'accept',
    target_uuid: OWN,
    uuid: B,
    game_name: 'scud',
    player_name: 'Bob',
    cxn_method: 'relay',
  });
  await tick();
  h.sent();
  const input = screen.getByTestId('frame-delay-input') as HTMLInputElement;
  const startButton = screen.getByTestId('frame-delay-start') as HTMLButtonElement;
  return { h, input, startButton };
}

async function type(input: HTMLInputElement, text: string) {
  await fireEvent.input(input, { target: { value: text } });
  await tick();
}

describe('FrameDelayDialog', () => {
  it('opens on a Supermodel acceptance with its title, the field at 1 and Start offered', async () => {
    const { input, startButton } = await openDialog();
    expect(screen.getByRole('alertdialog')).toHaveTextContent(T.frameDelayTitle);
    expect(input.value).toBe('1');
    expect(screen.getByRole('slider')).toHaveAttribute('aria-valuenow', '1');
    expect(startButton).toBeEnabled();
    expect(screen.getByTestId('frame-delay-cancel')).toHaveTextContent(T.frameDelayCancel);
  });

  it.each([['11'], ['-1'], ['2.5'], ['']])('Start is disabled while the field holds %j', async (text) => {
    const { input, startButton } = await openDialog();
    await type(input, text);
    expect(startButton).toBeDisabled();
    await fireEvent.keyDown(input, { key: 'Enter' });
    await flush();
    expect(screen.queryByRole('alertdialog')).toBeInTheDocument();
  });

  it('the field moves the slider; Enter starts with its value', async () => {
    const { h, input } = await openDialog();
    await type(input, '3');
    expect(screen.getByRole('slider')).toHaveAttribute('aria-valuenow', '3');
    await fireEvent.keyDown(input, { key: 'Enter' });
    await flush();
    await tick();
    expect(h.sent().filter((m) => m.type === 'key')).toEqual([
      expect.objectContaining({ delay: 3, game_name: 'scud' }),
    ]);
    await vi.waitFor(() => expect(screen.queryByRole('alertdialog')).not.toBeInTheDocument());
  });

  it('Escape counts as Cancel: reject to the opponent and "Challenge cancelled."', async () => {
    const { h } = await openDialog();
    await fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
    await flush();
    await tick();
    expect(h.sent()[0]).toEqual({ type: 'reject', uuid: B });
    expect(h.logs.at(-1)).toBe(T.challengeCancelled);
    await vi.waitFor(() => expect(screen.queryByRole('alertdialog')).not.toBeInTheDocument());
  });

  it('a click outside does not close it', async () => {
    const { h } = await openDialog();
    await fireEvent.pointerDown(document.body);
    await fireEvent.click(document.body);
    await flush();
    expect(screen.getByRole('alertdialog')).toBeInTheDocument();
    expect(h.sent()).toEqual([]);
  });
});
