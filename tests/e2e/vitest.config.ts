import { defineConfig } from "vitest/config";

// Tests against the built `kavri` program, which scripts/test builds first and names in KAVRI_BIN.
export default defineConfig({
  test: {
    name: "e2e",
    environment: "node",
    include: ["*.test.ts"],
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
