import { afterEach, describe, expect, it, vi } from 'vitest';
import { invoke, listen } from './index';

afterEach(() => {
  delete window.__MIREL__;
});

describe('bridge', () => {
  it('passes name and arguments through and resolves with the value', async () => {
    const fake = { invoke: vi.fn().mockResolvedValue('0.1.26'), listen: vi.fn() };
    window.__MIREL__ = fake;
    await expect(invoke('get_version', { a: 1 })).resolves.toBe('0.1.26');
    expect(fake.invoke).toHaveBeenCalledWith('get_version', { a: 1 });
  });

  it('rejects with the plain error string', async () => {
    window.__MIREL__ = { invoke: vi.fn().mockRejectedValue('Command x not found'), listen: vi.fn() };
    const e = await invoke('x').catch((e) => e);
    expect(e).toBe('Command x not found');
  });

  it('rejects with a string when no bridge is injected', async () => {
    expect(typeof (await invoke('get_version').catch((e) => e))).toBe('string');
    expect(typeof (await listen('x', () => {}).catch((e) => e))).toBe('string');
  });

  it('listen resolves with the unlisten function of the transport', async () => {
    const unlisten = vi.fn();
    window.__MIREL__ = { invoke: vi.fn(), listen: vi.fn().mockResolvedValue(unlisten) };
    const handler = vi.fn();
    const u = await listen('download-progress', handler);
    u();
    expect(unlisten).toHaveBeenCalledOnce();
    expect(window.__MIREL__!.listen).toHaveBeenCalledWith('download-progress', handler);
  });
});
