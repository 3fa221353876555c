import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// Runs the long-thread virtual list benchmark in the browser tests' chromium against the kit playground.
export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  test: {
    name: "virtual-list",
    environment: "node",
    include: ["virtualList.browser-bench.ts"],
    globalSetup: [fileURLToPath(new URL("./productionPlayground.setup.ts", import.meta.url))],
    testTimeout: 600_000,
    hookTimeout: 600_000,
  },
});
