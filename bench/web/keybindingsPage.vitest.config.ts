import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// Runs the keybindings page benchmark in the browser tests' chromium against the playground page `bench-keybindings`.
export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  test: {
    name: "keybindings-page-bench",
    environment: "node",
    include: ["keybindingsPage.browser-bench.ts"],
    globalSetup: [fileURLToPath(new URL("../../apps/web/browser-tests/global-setup.ts", import.meta.url))],
    testTimeout: 600_000,
    hookTimeout: 600_000,
  },
});
