import { fileURLToPath } from "node:url";
import solid from "vite-plugin-solid";
import { defineConfig } from "vitest/config";

// Benchmarks that mount Solid views in jsdom, so Solid resolves to its browser build.
const browserConditions = ["browser", "development", "import", "module", "default"];

export const jsdomBenchConfig = (name: string, file: string) =>
  defineConfig({
    root: fileURLToPath(new URL("../..", import.meta.url)),
    plugins: [solid()],
    resolve: { conditions: browserConditions },
    ssr: { resolve: { conditions: browserConditions, externalConditions: browserConditions } },
    test: {
      name,
      environment: "jsdom",
      include: [],
      server: { deps: { inline: [/solid-js/, /@solidjs/] } },
      benchmark: { include: [file] },
    },
  });
