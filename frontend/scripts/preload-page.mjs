// After `vite build`: names the page's own code and style sheets in the
// built index.html, so the web view fetches them with the start-up code
// instead of after it.
//
// The app is one page behind a fallback index.html, which SvelteKit writes
// without knowing the route: it preloads only the start-up code and the
// layout, and the page's module (most of the code) was asked for only once
// that code had run, about 60 ms after the window's first paint.
//
//   node scripts/preload-page.mjs   (output folder: $MIREL_FRONTEND_OUT or build)
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const PAGE_SOURCE = 'src/routes/+page.svelte';

/**
 * The files a manifest entry loads before it runs: its static imports, each
 * one's own, and their style sheets (`dynamicImports` stay lazy).
 * @param {Record<string, {file: string, imports?: string[], css?: string[]}>} manifest
 * @param {string} key
 */
export function staticClosure(manifest, key) {
  const scripts = [];
  const styles = [];
  const seen = new Set();
  const visit = (k) => {
    if (seen.has(k) || !manifest[k]) return;
    seen.add(k);
    const entry = manifest[k];
    scripts.push(entry.file);
    for (const css of entry.css ?? []) if (!styles.includes(css)) styles.push(css);
    for (const dep of entry.imports ?? []) visit(dep);
  };
  visit(key);
  return { scripts, styles };
}

/**
 * The manifest key of the route node whose generated loader imports the page
 * component, or null.
 * @param {Record<string, {src?: string, isEntry?: boolean}>} manifest
 * @param {(src: string) => string} readSource
 */
export function pageNodeKey(manifest, readSource) {
  for (const [key, entry] of Object.entries(manifest)) {
    if (!entry.isEntry || !/\/nodes\/\d+\.js$/.test(key)) continue;
    if (readSource(entry.src ?? key).includes(PAGE_SOURCE)) return key;
  }
  return null;
}

/**
 * `html` with a modulepreload link for each script and a style sheet link for
 * each style that it does not name yet, before `</head>`.
 * @param {string} html
 * @param {{scripts: string[], styles: string[]}} files
 */
export function withPreloads(html, files) {
  const named = (file) => html.includes(`"/${file}"`);
  const links = [
    ...files.scripts.filter((f) => !named(f)).map((f) => `<link href="/${f}" rel="modulepreload">`),
    ...files.styles.filter((f) => !named(f)).map((f) => `<link href="/${f}" rel="stylesheet">`),
  ];
  if (links.length === 0) return html;
  const at = html.indexOf('</head>');
  if (at < 0) throw new Error('index.html has no </head>');
  const line = html.lastIndexOf('\n', at) + 1; // </head> keeps its own line and indent
  return html.slice(0, line) + links.map((l) => `\t\t${l}\n`).join('') + html.slice(line);
}

function main() {
  const root = join(fileURLToPath(import.meta.url), '..', '..');
  const out = process.env.MIREL_FRONTEND_OUT || join(root, 'build');
  const manifestFile = join(root, '.svelte-kit', 'output', 'client', '.vite', 'manifest.json');
  const manifest = JSON.parse(readFileSync(manifestFile, 'utf8'));
  const key = pageNodeKey(manifest, (src) => readFileSync(join(root, src), 'utf8'));
  if (key === null) throw new Error(`no route node of ${PAGE_SOURCE} in ${manifestFile}`);
  const index = join(out, 'index.html');
  writeFileSync(index, withPreloads(readFileSync(index, 'utf8'), staticClosure(manifest, key)));
}

if (process.argv[1] === fileURLToPath(import.meta.url)) main();
