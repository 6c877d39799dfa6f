/// <reference types="vitest" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The page is embedded in the executable from ../dist: one script bundle and one stylesheet under
// assets/, the start page, and the static files of public/ (brand mark, team badges).
export default defineConfig({
  plugins: [react()],
  base: "./",
  build: {
    outDir: "../dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: false,
    rollupOptions: { output: { inlineDynamicImports: true } },
  },
  server: { host: "127.0.0.1", port: 5179, strictPort: true },
  test: {
    environment: "jsdom",
    globals: true,
    setupFiles: ["src/testing/setupDom.ts"],
    include: ["src/**/*.test.{ts,tsx}", "tests/unit/**/*.test.{ts,tsx}"],
    // A guard against a hung test, not a speed goal: shared CI machines can be slow.
    testTimeout: 20_000,
  },
});
