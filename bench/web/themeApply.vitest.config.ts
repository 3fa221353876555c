import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// Runs the theme apply benchmark in the browser tests' chromium (Debian's, started by their global setup).
export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  test: {
    name: "theme-apply",
    environment: "node",
    include: ["themeApply.browser-bench.ts"],
    globalSetup: [fileURLToPath(new URL("../../apps/web/browser-tests/global-setup.ts", import.meta.url))],
    testTimeout: 600_000,
    hookTimeout: 600_000,
  },
});
