import { fileURLToPath } from "node:url";
import solid from "vite-plugin-solid";
import { defineConfig } from "vitest/config";

// The thread view's timeline memos run Solid's reactive core, so Solid resolves to its browser build.
//   npx vitest bench --run --config bench/web/timelineToken.vitest.config.ts
const browserConditions = ["browser", "development", "import", "module", "default"];

export default defineConfig({
  root: fileURLToPath(new URL("../..", import.meta.url)),
  plugins: [solid()],
  resolve: { conditions: browserConditions },
  ssr: { resolve: { conditions: browserConditions, externalConditions: browserConditions } },
  test: {
    name: "bench-timeline-token",
    environment: "jsdom",
    include: [],
    server: { deps: { inline: [/solid-js/, /@solidjs/] } },
    benchmark: { include: ["bench/web/timelineToken.bench.ts"] },
  },
});
