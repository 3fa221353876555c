import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// Runs the model picker benchmark in the browser tests' chromium against the kit playground, built as the product is.
export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  test: {
    name: "model-picker",
    environment: "node",
    include: ["modelPicker.browser-bench.ts"],
    globalSetup: [fileURLToPath(new URL("./productionPlayground.setup.ts", import.meta.url))],
    testTimeout: 600_000,
    hookTimeout: 600_000,
  },
});
