import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// Runs the connections page benchmark in the browser tests' chromium against the playground page `bench-connections`.
export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  test: {
    name: "connections-page-bench",
    environment: "node",
    include: ["connectionsPage.browser-bench.ts"],
    globalSetup: [fileURLToPath(new URL("../../apps/web/browser-tests/global-setup.ts", import.meta.url))],
    testTimeout: 600_000,
    hookTimeout: 600_000,
  },
});
