import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    projects: ["packages/contracts", "packages/shared", "packages/client-runtime", "apps/web", "apps/web/vitest.mocked.config.ts", "tests/e2e"],
  },
});
