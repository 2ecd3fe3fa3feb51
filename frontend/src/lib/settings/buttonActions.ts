// The settings screen's button handlers: a button's action runs without being
// awaited, and a failure goes to the console (the launchers log their own).

export function run(action: () => Promise<unknown>, what: string): () => void {
  return () => void action().catch((e) => console.error(what, e));
}
