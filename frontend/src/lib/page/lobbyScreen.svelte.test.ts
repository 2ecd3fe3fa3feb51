import { describe, expect, it, vi } from 'vitest';
import { createLobbyScreenLoader, type LobbyScreenParts } from './lobbyScreen.svelte';

const parts = { LobbyScreen: {}, ReplayTable: {}, FrameDelayDialog: {} } as unknown as LobbyScreenParts;

function loader(importParts: () => Promise<LobbyScreenParts>) {
  const painted: (() => void)[] = [];
  const logError = vi.fn();
  const l = createLobbyScreenLoader({ importParts, afterPaint: (run) => void painted.push(run), logError });
  return { l, painted, logError };
}

describe('lobby screen loader', () => {
  it('imports the parts once, whether preloaded after the paint or wanted at once', async () => {
    const importParts = vi.fn(async () => parts);
    const { l, painted } = loader(importParts);
    l.preload();
    expect(importParts).not.toHaveBeenCalled();
    expect(l.parts).toBeNull();
    const wanted = l.load();
    painted.forEach((run) => run());
    expect(await wanted).toBe(parts);
    expect(await l.load()).toBe(parts);
    expect(l.parts).toBe(parts);
    expect(importParts).toHaveBeenCalledTimes(1);
  });

  it('a failed import is logged and tried again at the next load', async () => {
    const importParts = vi.fn<() => Promise<LobbyScreenParts>>().mockRejectedValueOnce(new Error('gone'));
    importParts.mockResolvedValue(parts);
    const { l, painted, logError } = loader(importParts);
    l.preload();
    painted.forEach((run) => run());
    await vi.waitFor(() => expect(logError).toHaveBeenCalledWith('lobby screen not loaded: gone'));
    expect(l.parts).toBeNull();
    expect(await l.load()).toBe(parts);
    expect(importParts).toHaveBeenCalledTimes(2);
  });
});
