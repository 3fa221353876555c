import { fileURLToPath } from "node:url";
import solid from "vite-plugin-solid";
import { defineConfig } from "vitest/config";

// The mounted composer runs Solid and the editor in jsdom, so Solid resolves to its browser build.
//   npx vitest bench --run --config bench/web/composer.vitest.config.ts
const browserConditions = ["browser", "development", "import", "module", "default"];

export default defineConfig({
  root: fileURLToPath(new URL("../..", import.meta.url)),
  plugins: [solid()],
  resolve: { conditions: browserConditions },
  ssr: { resolve: { conditions: browserConditions, externalConditions: browserConditions } },
  test: {
    name: "bench-composer",
    environment: "jsdom",
    include: [],
    server: { deps: { inline: [/solid-js/, /@solidjs/] } },
    benchmark: { include: ["bench/web/composer.bench.tsx"] },
  },
});
