// The page's one path to the backend: named commands (`invoke`) and backend
// events (`listen`), both carried by the script the desktop shell injects as
// `window.__MIREL__`. A rejected call rejects with the backend's plain error
// string, never an Error object.

export type EventHandler<T = unknown> = (event: { event: string; payload: T }) => void;
export type UnlistenFn = () => void;

export interface MirelBridge {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: EventHandler<any>): Promise<UnlistenFn>;
}

declare global {
  interface Window {
    __MIREL__?: MirelBridge;
  }
}

const NO_BRIDGE = 'The desktop bridge is not available';

function bridge(): MirelBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__MIREL__;
}

export function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const b = bridge();
  if (!b) return Promise.reject(NO_BRIDGE);
  return b.invoke(name, args) as Promise<T>;
}

export function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  const b = bridge();
  if (!b) return Promise.reject(NO_BRIDGE);
  return b.listen(event, handler);
}
