// The three app-password commands answered from memory, on a fake bridge,
// the way the backend names and limits its credential-store entries: the
// user name is "<service>|<identifier>" of the trimmed texts, both empty is
// refused, a secret holds at most 1,280 UTF-16 units.
//
//   const keyring = installMemoryKeyring(bridge);
//   keyring.entries.get('https://bsky.social|ann.test');
import type { FakeBridge } from './fakeBridge';

export const KEYRING_SECRET_MAX_UNITS = 1280;

export interface MemoryKeyring {
  /** user name -> secret; shared by every bridge it is installed on. */
  entries: Map<string, string>;
  /** Makes the next calls of one command reject with `error`. */
  failNext(command: string, error: string, times?: number): void;
  installOn(bridge: FakeBridge): void;
}

export function createMemoryKeyring(): MemoryKeyring {
  const entries = new Map<string, string>();
  const failures = new Map<string, { error: string; times: number }>();

  function userName(args: Record<string, any>): string {
    const name = `${String(args.service ?? '').trim()}|${String(args.identifier ?? '').trim()}`;
    if (name === '|') throw 'Atmosphere identifier and service are required.';
    return name;
  }

  function guarded(command: string, body: (args: Record<string, any>) => unknown) {
    return (args: Record<string, any>) => {
      const f = failures.get(command);
      if (f && f.times > 0) {
        f.times -= 1;
        throw f.error;
      }
      return body(args);
    };
  }

  const keyring: MemoryKeyring = {
    entries,
    failNext(command, error, times = 1) {
      failures.set(command, { error, times });
    },
    installOn(bridge) {
      bridge.handle(
        'get_atproto_app_password',
        guarded('get_atproto_app_password', (args) => entries.get(userName(args)) ?? ''),
      );
      bridge.handle(
        'set_atproto_app_password',
        guarded('set_atproto_app_password', (args) => {
          const name = userName(args);
          const password = String(args.password ?? '');
          if (password.length > KEYRING_SECRET_MAX_UNITS)
            throw 'credential password is too long (at most 1280 UTF-16 code units)';
          entries.set(name, password);
          return null;
        }),
      );
      bridge.handle(
        'clear_atproto_app_password',
        guarded('clear_atproto_app_password', (args) => {
          entries.delete(userName(args));
          return null;
        }),
      );
    },
  };
  return keyring;
}

export function installMemoryKeyring(bridge: FakeBridge): MemoryKeyring {
  const keyring = createMemoryKeyring();
  keyring.installOn(bridge);
  return keyring;
}
