import { defineConfig } from "vitest/config";

// Tests against the built `kavri` program, which scripts/test builds first and names in KAVRI_BIN. One file at a
// time: a test that restarts a server on its old port must not lose that port to another file's server.
export default defineConfig({
  test: {
    name: "e2e",
    environment: "node",
    include: ["*.test.ts"],
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
