// The fakes' shared stdio protocol: events go to stdout as one JSON object a
// line, control commands arrive on stdin the same way. No dependencies.
import { createInterface } from 'node:readline';

export const print = (obj) => process.stdout.write(`${JSON.stringify(obj)}\n`);

// Runs controls[c.cmd](c) for each non-blank stdin line and answers it with
// {"event":"done","cmd":...} plus the fields the control returns, or with
// {"event":"error","cmd":...,"message":...} when the line is no JSON, names no
// known command or the control throws. `onClose` runs when stdin closes.
export function readControlLines(controls, onClose) {
  const lines = createInterface({ input: process.stdin });
  lines.on('line', (line) => {
    if (line.trim() === '') return;
    let cmd = '';
    try {
      const c = JSON.parse(line);
      cmd = String(c?.cmd ?? '');
      if (!Object.hasOwn(controls, cmd)) throw new Error(`unknown command: ${cmd}`);
      const extra = controls[cmd](c);
      print({ event: 'done', cmd, ...(typeof extra === 'object' ? extra : undefined) });
    } catch (e) {
      print({ event: 'error', cmd, message: String(e?.message ?? e) });
    }
  });
  lines.on('close', onClose);
}
