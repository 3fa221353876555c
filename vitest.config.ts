import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    projects: ["packages/contracts", "packages/shared", "packages/client-runtime", "apps/web", "tests/e2e"],
  },
});
