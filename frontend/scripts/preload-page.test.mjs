import { describe, expect, it } from 'vitest';
import { pageNodeKey, staticClosure, withPreloads } from './preload-page.mjs';

// A build's manifest as Vite writes it: the layout, the page (which shares a
// chunk with the layout and loads the ATProto client lazily) and the chunks.
const manifest = {
  '.svelte-kit/generated/client-optimized/nodes/0.js': {
    file: '_app/immutable/nodes/0.A.js',
    src: 'nodes/0.js',
    isEntry: true,
    imports: ['_shared.js'],
    css: ['_app/immutable/assets/0.A.css'],
  },
  '.svelte-kit/generated/client-optimized/nodes/2.js': {
    file: '_app/immutable/nodes/2.B.js',
    src: 'nodes/2.js',
    isEntry: true,
    imports: ['_shared.js', '_ui.js'],
    dynamicImports: ['_atproto.js'],
    css: ['_app/immutable/assets/2.B.css'],
  },
  '_shared.js': { file: '_app/immutable/chunks/S.js' },
  '_ui.js': { file: '_app/immutable/chunks/U.js', imports: ['_shared.js'], css: ['_app/immutable/assets/U.css'] },
  '_atproto.js': { file: '_app/immutable/chunks/AT.js' },
};
const sources = {
  'nodes/0.js': 'export { default as component } from "../../../../src/routes/+layout.svelte";',
  'nodes/2.js': 'export { default as component } from "../../../../src/routes/+page.svelte";',
};

const html = [
  '<html><head>',
  '\t\t<link href="/_app/immutable/chunks/S.js" rel="modulepreload">',
  '\t\t<link href="/_app/immutable/assets/0.A.css" rel="stylesheet">',
  '\t</head><body></body></html>',
].join('\n');

describe('the page preloads of the built index.html', () => {
  it("finds the page's node and what it loads before it runs, lazy imports left out", () => {
    const key = pageNodeKey(manifest, (src) => sources[src] ?? '');
    expect(key).toBe('.svelte-kit/generated/client-optimized/nodes/2.js');
    expect(staticClosure(manifest, key)).toEqual({
      scripts: ['_app/immutable/nodes/2.B.js', '_app/immutable/chunks/S.js', '_app/immutable/chunks/U.js'],
      styles: ['_app/immutable/assets/2.B.css', '_app/immutable/assets/U.css'],
    });
    expect(pageNodeKey(manifest, () => '')).toBeNull();
  });

  it('names each file once, in the head, and a second run changes nothing', () => {
    const files = staticClosure(manifest, '.svelte-kit/generated/client-optimized/nodes/2.js');
    const once = withPreloads(html, files);
    for (const file of [...files.scripts, ...files.styles]) expect(once.split(`"/${file}"`).length - 1, file).toBe(1);
    expect(once).toContain('<link href="/_app/immutable/nodes/2.B.js" rel="modulepreload">');
    expect(once).toContain('<link href="/_app/immutable/assets/U.css" rel="stylesheet">');
    expect(once.indexOf('nodes/2.B.js')).toBeLessThan(once.indexOf('</head>'));
    expect(withPreloads(once, files)).toBe(once);
    expect(() => withPreloads('<html><body></body></html>', files)).toThrow('</head>');
  });
});
