// The areas of the page in layers: every production import (`$lib/…` or
// relative, in the .ts and .svelte files of src/lib and src/routes) points
// to its own area or to one the table below lets it import. Tests, benches and
// the fakes of testing/ may import anything.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, normalize, relative } from 'node:path';
import { describe, expect, it } from 'vitest';

const SRC = join(__dirname, '..');

// Bottom to top; each area imports only from the areas of the rows above it.
const LAYERS: readonly (readonly string[])[] = [
  ['ui', 'bridge', 'model'],
  ['config', 'services'],
  ['frame'],
  ['roms'],
  ['emulators'],
  ['atproto', 'relay'],
  ['lobby'],
  ['replays'],
  ['settings'],
  ['page'],
  ['routes'],
];

const allowed: Record<string, readonly string[]> = Object.fromEntries(
  LAYERS.flatMap((row, i) => row.map((area) => [area, LAYERS.slice(0, i).flat()])),
);

function areaOf(path: string): string {
  const rel = relative(SRC, path).split('/');
  if (rel[0] === 'routes') return 'routes';
  // `$lib/ui` names the folder's index; a file of lib itself is in no area
  return rel[0] === 'lib' && (rel.length > 2 || !rel[1].includes('.')) ? rel[1] : `(${rel.join('/')})`;
}

function productionFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const path = join(dir, e.name);
    if (e.isDirectory()) return e.name === 'testing' ? [] : productionFiles(path);
    if (!/\.(ts|svelte)$/.test(e.name) || /\.(test|bench)\.ts$/.test(e.name)) return [];
    return [path];
  });
}

const SPECIFIER = /(?:\bfrom\s*|\bimport\s*\(\s*|\bimport\s+)['"]([^'"]+)['"]/g;

/** The importer's path and the imported path of each `$lib` or relative import. */
function imports(file: string): [string, string][] {
  const text = readFileSync(file, 'utf8');
  return [...text.matchAll(SPECIFIER)]
    .map((m) => m[1])
    .filter((spec) => spec.startsWith('$lib') || spec.startsWith('.'))
    .map((spec): [string, string] => [
      file,
      spec.startsWith('$lib') ? join(SRC, 'lib', spec.slice(4)) : normalize(join(dirname(file), spec)),
    ]);
}

describe('the areas of the page', () => {
  it('every production import points to its own area or a lower one', () => {
    const files = [...productionFiles(join(SRC, 'lib')), ...productionFiles(join(SRC, 'routes'))];
    const graph = new Map<string, Map<string, number>>();
    const upward: string[] = [];
    for (const [from, to] of files.flatMap(imports)) {
      // the global stylesheet and the build's inputs (config/*.json) are in no area
      if (!/^(lib|routes)\//.test(relative(SRC, to))) continue;
      const a = areaOf(from);
      const b = areaOf(to);
      if (a === b) continue;
      const edges = graph.get(a) ?? new Map<string, number>();
      edges.set(b, (edges.get(b) ?? 0) + 1);
      graph.set(a, edges);
      if (!allowed[a]?.includes(b)) upward.push(`${relative(SRC, from)} -> ${relative(SRC, to)}`);
    }
    const order = LAYERS.flat();
    const printed = order
      .filter((a) => graph.has(a))
      .map((a) => {
        const edges = [...graph.get(a)!].sort(([x], [y]) => order.indexOf(x) - order.indexOf(y));
        return `${a} -> ${edges.map(([b, n]) => `${b} (${n})`).join(', ')}`;
      });
    console.log(`imports between areas, bottom to top:\n${printed.join('\n')}`);

    expect([...graph.keys()].filter((a) => !(a in allowed))).toEqual([]);
    expect(upward).toEqual([]);
  });
});
