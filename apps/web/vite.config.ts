import tailwindcss from "@tailwindcss/vite";
import { defineConfig } from "vite";
import solid from "vite-plugin-solid";

// Tests render in jsdom, so Solid and its libraries must resolve to their browser builds there.
const browserConditions = ["browser", "development", "import", "module", "default"];

export default defineConfig({
  plugins: process.env.VITEST ? [solid()] : [solid(), tailwindcss()],
  resolve: process.env.VITEST ? { conditions: browserConditions } : {},
  ssr: process.env.VITEST ? { resolve: { conditions: browserConditions, externalConditions: browserConditions } } : {},
  build: { outDir: "../../build/web", emptyOutDir: true },
  test: {
    name: "web",
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    server: { deps: { inline: [/solid-js/, /@solidjs/] } },
  },
});
