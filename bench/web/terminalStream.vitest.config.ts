import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// Runs the terminal stream benchmark in a chromium of its own against a real server; the setup gives only the product
// build's folder (no playground build, no shared chromium).
export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  test: {
    name: "terminal-stream",
    environment: "node",
    include: ["terminalStream.browser-bench.ts", "terminalFlood.browser-bench.ts"],
    globalSetup: [fileURLToPath(new URL("./terminalStream.setup.ts", import.meta.url))],
    testTimeout: 600_000,
    hookTimeout: 600_000,
  },
});
