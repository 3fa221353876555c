import { fileURLToPath } from "node:url";
import solid from "vite-plugin-solid";
import { defineConfig } from "vitest/config";

// The pool's status bar and dashboard charts mounted in jsdom, so Solid resolves to its browser build.
//   npx vitest bench --run --config bench/web/qlix.vitest.config.ts
const browserConditions = ["browser", "development", "import", "module", "default"];

export default defineConfig({
  root: fileURLToPath(new URL("../..", import.meta.url)),
  plugins: [solid()],
  resolve: { conditions: browserConditions },
  ssr: { resolve: { conditions: browserConditions, externalConditions: browserConditions } },
  test: {
    name: "bench-qlix",
    environment: "jsdom",
    include: [],
    server: { deps: { inline: [/solid-js/, /@solidjs/] } },
    benchmark: { include: ["bench/web/qlix.bench.tsx"] },
  },
});
