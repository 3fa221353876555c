import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// Runs the thread view benchmark in the browser tests' chromium (Debian's, started by their global setup).
export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  test: {
    name: "thread-view",
    environment: "node",
    include: ["threadView.browser-bench.ts"],
    globalSetup: [fileURLToPath(new URL("../../apps/web/browser-tests/global-setup.ts", import.meta.url))],
    testTimeout: 1_800_000,
    hookTimeout: 600_000,
  },
});
