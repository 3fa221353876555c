import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// Runs the providers page benchmark in the browser tests' chromium against the playground page `bench-providers`.
export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  test: {
    name: "providers-page-bench",
    environment: "node",
    include: ["providersPage.browser-bench.ts"],
    globalSetup: [fileURLToPath(new URL("../../apps/web/browser-tests/global-setup.ts", import.meta.url))],
    testTimeout: 600_000,
    hookTimeout: 600_000,
  },
});
