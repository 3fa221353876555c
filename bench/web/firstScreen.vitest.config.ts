import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// Runs the first-screen benchmark in Debian's chromium, which it starts itself.
export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  test: {
    name: "first-screen",
    environment: "node",
    include: ["firstScreen.browser-bench.ts"],
    testTimeout: 600_000,
    hookTimeout: 600_000,
  },
});
