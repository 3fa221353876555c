import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// Runs the thread sidebar benchmark in the browser tests' chromium against the kit playground.
export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  test: {
    name: "sidebar",
    environment: "node",
    include: ["sidebar.browser-bench.ts"],
    globalSetup: [fileURLToPath(new URL("./productionPlayground.setup.ts", import.meta.url))],
    testTimeout: 600_000,
    hookTimeout: 600_000,
  },
});
