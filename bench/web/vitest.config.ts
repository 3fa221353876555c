import { defineConfig } from "vitest/config";

// Interface benchmarks: `npx vitest bench --run --config bench/web/vitest.config.ts` from the repository root.
export default defineConfig({
  test: {
    name: "bench-web",
    environment: "node",
    include: [],
    benchmark: { include: ["bench/web/*.bench.ts"] },
  },
});
