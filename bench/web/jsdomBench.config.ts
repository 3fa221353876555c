import { fileURLToPath } from "node:url";
import solid from "vite-plugin-solid";
import { defineConfig } from "vitest/config";

// Benchmarks that mount Solid views in jsdom, so Solid resolves to its browser build: the production one, as the
// product ships. Vitest runs in development mode, which picks Solid's development build (it names and checks every
// computation: about half as much again per update); the mode follows NODE_ENV, read when Vite resolves packages.
process.env.NODE_ENV = "production";
const browserConditions = ["browser", "import", "module", "default"];

export const jsdomBenchConfig = (name: string, file: string) =>
  defineConfig({
    root: fileURLToPath(new URL("../..", import.meta.url)),
    plugins: [solid({ dev: false })],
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
