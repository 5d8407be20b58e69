import { defineConfig } from 'vitest/config';
import type { Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

// The faces the first screen draws with. Found through the stylesheet, they
// are asked for only at the first layout, and WebKit holds the first paint
// until they have arrived; named in the page they load beside its script.
const FIRST_SCREEN_FACES = [
  'dm-sans-latin-400-normal',
  'dm-sans-latin-500-normal',
  'dm-sans-latin-600-normal',
  'dm-sans-latin-700-normal',
  'crimson-pro-latin-600-normal',
  'jetbrains-mono-latin-400-normal',
];

function preloadFirstScreenFaces(): Plugin {
  return {
    name: 'velsor-preload-first-screen-faces',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, context) {
        const files = Object.keys(context.bundle ?? {});
        return FIRST_SCREEN_FACES.map((face) => {
          const file = files.find((name) => name.startsWith(`assets/${face}-`) && name.endsWith('.woff2'));
          if (!file) throw new Error(`the first screen's face ${face} is not in the build`);
          return {
            tag: 'link',
            attrs: { rel: 'preload', as: 'font', type: 'font/woff2', crossorigin: '', href: `/${file}` },
            injectTo: 'head' as const,
          };
        });
      },
    },
  };
}

// The native side embeds dist/ into the binary. Small fonts are inlined into the
// style sheet; woff copies are dropped because both engines we ship to read woff2.
export default defineConfig({
  plugins: [react(), tailwindcss(), preloadFirstScreenFaces()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    chunkSizeWarningLimit: 4096,
    assetsInlineLimit: 4096,
  },
  worker: { format: 'es' },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}', 'tests/**/*.test.{ts,tsx}'],
    // The machine the suite runs on is shared; a slow moment is no failure.
    // The waits inside a test get their limit in the setup file.
    setupFiles: ['src/testSetup.ts'],
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
