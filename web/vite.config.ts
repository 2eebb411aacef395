import path from 'node:path';
import { fileURLToPath } from 'node:url';

import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

const webRoot = path.dirname(fileURLToPath(import.meta.url));

// Each of these folders is loaded lazily by its route; its chunks carry the folder's name so a
// build listing shows at a glance what each module costs.
const moduleFolders = [
  'home',
  'view360',
  'insights',
  'foundry',
  'modeler',
  'manage',
  'campaigns',
] as const;

function moduleFolderOf(moduleId: string | null): string | undefined {
  if (moduleId === null) return undefined;
  const [first] = path.relative(webRoot, moduleId).split(path.sep);
  return moduleFolders.find((folder) => folder === first);
}

export default defineConfig({
  root: webRoot,
  base: '/',
  plugins: [react()],
  server: {
    host: '127.0.0.1',
    port: 1430,
    strictPort: true,
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    // Everything stays a file: a data: URL in CSS would need its own CSP allowance, and the shell
    // serves files from its table cheaply.
    assetsInlineLimit: 0,
    // Every engine this page runs in supports <link rel="modulepreload">; the polyfill is dead weight.
    modulePreload: { polyfill: false },
    sourcemap: false,
    rolldownOptions: {
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: (chunk) => {
          const folder = moduleFolderOf(chunk.facadeModuleId);
          return folder === undefined
            ? 'assets/[name]-[hash].js'
            : `assets/${folder}-[name]-[hash].js`;
        },
        assetFileNames: 'assets/[name]-[hash][extname]',
      },
    },
  },
  test: {
    environment: 'jsdom',
    // As in the development server: an explicit API base, not the test page's own origin.
    env: { VITE_API_BASE: 'http://127.0.0.1:8321' },
    setupFiles: ['./test/setup.ts'],
    include: ['**/*.test.{ts,tsx}'],
    exclude: ['node_modules/**', 'dist/**'],
    restoreMocks: true,
    unstubGlobals: true,
  },
});
