import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// Runs the memory-scene benchmark in a chromium of its own against a real server; the setup gives only the product
// build's folder.
export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  test: {
    name: "memory-scene",
    environment: "node",
    include: ["memoryScene.browser-bench.ts"],
    globalSetup: [fileURLToPath(new URL("./terminalStream.setup.ts", import.meta.url))],
    testTimeout: 1_800_000,
    hookTimeout: 600_000,
  },
});
