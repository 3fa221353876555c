import { jsdomBenchConfig } from "./jsdomBench.config.ts";

// The thread view's timeline memos run Solid's reactive core, so Solid resolves to its browser build.
//   npx vitest bench --run --config bench/web/timelineToken.vitest.config.ts
export default jsdomBenchConfig("bench-timeline-token", "bench/web/timelineToken.bench.ts");
