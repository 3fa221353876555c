import { defineConfig } from "vitest/config";

// Not part of the suite: `npx vitest run --config tests/e2e/pending/vitest.config.ts` tries the waiting tests.
export default defineConfig({
  test: {
    name: "e2e-pending",
    environment: "node",
    include: ["*.test.ts"],
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
