import { v7 } from 'uuid';

/** A new UUID version 7, canonical 36-character lower-case text. */
export function uuidV7(): string {
  return v7();
}
