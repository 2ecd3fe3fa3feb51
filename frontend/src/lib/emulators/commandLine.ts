// Templates to argument lists. Placeholder values are cleaned to a few safe
// characters, and every token that is not made only of launch characters is
// dropped, so nothing a peer or the player typed can add an option.

/** Case-insensitive, ASCII only (no Unicode flag). */
export const launchTokenPattern = /^[a-z0-9._:=\/-]+$/i;

/** Prefixes of the two arguments that carry a replay file path (any characters). */
export const replayPathPrefixes: readonly string[] = ['mirel:ReplayFilename=', '-replay-file='];

export const placeholderNames = ['RELAYIP', 'SOURCEPORT', 'TARGETPORT', 'PLAYERNAME', 'SELDELAY'] as const;
export type Placeholder = (typeof placeholderNames)[number];
export type PlaceholderValues = Partial<Record<Placeholder, string>>;

export function digitsAndDots(value: string): string {
  return value.replace(/[^0-9.]/g, '');
}

export function digitsOnly(value: string): string {
  return value.replace(/[^0-9]/g, '');
}

/** "Ann Lee #1" -> "Ann_Lee_1"; letters outside ASCII are dropped. */
export function playerNameToken(name: string): string {
  return name.replace(/ /g, '_').replace(/[^A-Za-z0-9.\-_]/g, '');
}

export const placeholderCleaners: Record<Placeholder, (value: string) => string> = {
  RELAYIP: digitsAndDots,
  SOURCEPORT: digitsOnly,
  TARGETPORT: digitsOnly,
  PLAYERNAME: playerNameToken,
  SELDELAY: digitsOnly,
};

/** Each given value through its placeholder's cleaner. */
export function cleanPlaceholderValues(values: PlaceholderValues): PlaceholderValues {
  const out: PlaceholderValues = {};
  for (const name of placeholderNames) {
    const v = values[name];
    if (v !== undefined) out[name] = placeholderCleaners[name](v);
  }
  return out;
}

export function filterToken(token: string): string {
  const t = token.trim();
  return t !== '' && launchTokenPattern.test(t) ? t : '';
}

export function filterLaunchArg(arg: string): string {
  const t = arg.trim();
  const prefix = replayPathPrefixes.find((p) => t.startsWith(p));
  if (prefix === undefined) return filterToken(t);
  const path = t.slice(prefix.length);
  return path !== '' && !path.includes('\0') ? t : '';
}

export function tokenizeTemplate(text: string): string[] {
  return text
    .split(/\s+/)
    .map(filterToken)
    .filter((t) => t !== '');
}

const PLACEHOLDER = new RegExp(placeholderNames.join('|'), 'g');

/**
 * Replaces the placeholders in one pass over the template: an inserted value
 * is never scanned again, so a player named "SELDELAY" keeps that name.
 * A placeholder without a value stays as it is.
 */
export function fillTemplate(template: string, values: PlaceholderValues): string[] {
  const filled = template.replace(PLACEHOLDER, (name) => values[name as Placeholder] ?? name);
  return tokenizeTemplate(filled);
}
