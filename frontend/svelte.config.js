import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

// The CMake build writes the output into its own build folder.
const out = process.env.MIREL_FRONTEND_OUT || 'build';

/** @type {import('@sveltejs/kit').Config} */
const config = {
  preprocess: vitePreprocess(),
  kit: {
    // A single-page app served from memory by the desktop shell: every path
    // that is not a file falls back to index.html.
    adapter: adapter({ pages: out, assets: out, fallback: 'index.html', strict: true }),
    version: { pollInterval: 3600000 },
  },
};

export default config;
