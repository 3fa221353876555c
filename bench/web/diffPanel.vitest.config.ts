import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// Runs the 5,000-line diff benchmark in the browser tests' chromium against the playground page `bench-diff`, built as
// the product is.
export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  test: {
    name: "diff-panel-bench",
    environment: "node",
    include: ["diffPanel.browser-bench.ts"],
    globalSetup: [fileURLToPath(new URL("./productionPlayground.setup.ts", import.meta.url))],
    testTimeout: 600_000,
    hookTimeout: 600_000,
  },
});
