import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// Runs the workspace-open benchmark in the browser tests' chromium (Debian's, started by their global setup).
export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  test: {
    name: "workspace-open",
    environment: "node",
    include: ["workspaceOpen.browser-bench.ts"],
    globalSetup: [fileURLToPath(new URL("../../apps/web/browser-tests/global-setup.ts", import.meta.url))],
    testTimeout: 600_000,
    hookTimeout: 600_000,
  },
});
