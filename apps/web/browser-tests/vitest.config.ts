import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// Browser tests: Node-side Vitest files that drive Debian's chromium through playwright-core against the
// kit playground served by Vite. Run by scripts/test-browser, not by the plain `vitest run`.
export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  test: {
    name: "browser",
    environment: "node",
    include: ["**/*.browser.test.ts"],
    globalSetup: ["./global-setup.ts"],
    // One chromium serves every file; two files at a time keep a 2-core machine responsive.
    maxWorkers: 2,
    testTimeout: 30_000,
    hookTimeout: 60_000,
  },
});
