import { defineConfig } from "vitest/config";

// Tests against the built `kavri` program; tests that wait for server parts still to come live in pending/.
export default defineConfig({
  test: {
    name: "e2e",
    environment: "node",
    include: ["*.test.ts"],
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
