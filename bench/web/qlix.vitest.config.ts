import { jsdomBenchConfig } from "./jsdomBench.config.ts";

// The pool's status bar and dashboard charts mounted in jsdom, so Solid resolves to its browser build.
//   npx vitest bench --run --config bench/web/qlix.vitest.config.ts
export default jsdomBenchConfig("bench-qlix", "bench/web/qlix.bench.tsx");
