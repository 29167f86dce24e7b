import { defineConfig } from 'vitest/config';

// JSX goes through Vite's own esbuild transform; no framework plugin is needed.
export default defineConfig({
  esbuild: { jsx: 'automatic' },
  build: {
    outDir: '../dist',
    emptyOutDir: true,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['./src/test-setup.ts'],
  },
});
