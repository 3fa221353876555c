import { dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// Not part of the suite: `npx vitest run --config tests/e2e/pending/vitest.config.ts` tries the waiting tests.
export default defineConfig({
  root: dirname(fileURLToPath(import.meta.url)),
  test: {
    name: "e2e-pending",
    environment: "node",
    include: ["*.test.ts"],
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
