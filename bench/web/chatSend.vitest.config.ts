import { jsdomBenchConfig } from "./jsdomBench.config.ts";

// The send and pending units of the thread view run Solid's reactive core, so Solid resolves to its browser build.
//   npx vitest bench --run --config bench/web/chatSend.vitest.config.ts
export default jsdomBenchConfig("bench-chat-send", "bench/web/chatSend.bench.ts");
