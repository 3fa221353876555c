import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// Runs the terminal stream benchmark in the browser tests' chromium against a real server (their global setup).
export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  test: {
    name: "terminal-stream",
    environment: "node",
    include: ["terminalStream.browser-bench.ts"],
    globalSetup: [fileURLToPath(new URL("../../apps/web/browser-tests/global-setup-tests.ts", import.meta.url))],
    testTimeout: 600_000,
    hookTimeout: 600_000,
  },
});
