import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// Runs the home dashboard chart benchmark in the browser tests' chromium against the playground page `bench-qlix-home`.
export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  test: {
    name: "qlix-home-bench",
    environment: "node",
    include: ["qlixHome.browser-bench.ts"],
    globalSetup: [fileURLToPath(new URL("../../apps/web/browser-tests/global-setup.ts", import.meta.url))],
    testTimeout: 600_000,
    hookTimeout: 600_000,
  },
});
