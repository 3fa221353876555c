import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// Runs the file view and file tree benchmark in the browser tests' chromium against the playground page `bench-files`.
export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  test: {
    name: "file-panels-bench",
    environment: "node",
    include: ["filePanels.browser-bench.ts"],
    globalSetup: [fileURLToPath(new URL("../../apps/web/browser-tests/global-setup.ts", import.meta.url))],
    testTimeout: 600_000,
    hookTimeout: 600_000,
  },
});
