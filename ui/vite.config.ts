import { defineConfig } from 'vitest/config'
import react from '@vitejs/plugin-react'
import tailwindcss from '@tailwindcss/vite'

export default defineConfig({
  plugins: [react(), tailwindcss()],
  base: '/',
  build: {
    // Every file of the page must be its own entry of the asset table, never an inline data: address.
    assetsInlineLimit: 0,
    modulePreload: false,
  },
  server: { fs: { allow: ['..'] } },
  test: {
    environment: 'happy-dom',
    include: ['tests/**/*.test.ts', 'tests/**/*.test.tsx'],
    // Time in these tests is faked where it matters; the real clock only bounds a test that hangs, and a
    // loaded two-core machine takes seconds to decode the figure pictures.
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
})
