import { sveltekit } from '@sveltejs/kit/vite';
import tailwindcss from '@tailwindcss/vite';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  plugins: [tailwindcss(), sveltekit()],
  server: { port: 1420, strictPort: true },
  // The flag pictures stay files of their own (served from memory, fetched
  // when a flag is drawn): inlined, they made the page's style sheet ~400 KB,
  // all of it parsed before the first screen.
  build: { assetsInlineLimit: (file) => (file.includes('/flag-icons/') ? false : undefined) },
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined,
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.ts', 'scripts/**/*.test.mjs'],
    setupFiles: ['./vitest-setup.ts'],
  },
});
