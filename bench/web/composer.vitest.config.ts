import { jsdomBenchConfig } from "./jsdomBench.config.ts";

// The mounted composer runs Solid and the editor in jsdom, so Solid resolves to its browser build.
//   npx vitest bench --run --config bench/web/composer.vitest.config.ts
export default jsdomBenchConfig("bench-composer", "bench/web/composer.bench.tsx");
