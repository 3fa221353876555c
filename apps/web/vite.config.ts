import tailwindcss from "@tailwindcss/vite";
import { defineConfig } from "vite";
import solid from "vite-plugin-solid";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

// The interface shows the same version as the native program it ships in; the native build declares it.
const cmakeText = readFileSync(fileURLToPath(new URL("../../CMakeLists.txt", import.meta.url)), "utf8");
const appVersion = /project\(\s*\w+\s+VERSION\s+([0-9.]+)/.exec(cmakeText)?.[1] ?? "0.0.0";

// Tests render in jsdom, so Solid and its libraries must resolve to their browser builds there.
const browserConditions = ["browser", "development", "import", "module", "default"];

export default defineConfig({
  define: { "import.meta.env.VITE_APP_VERSION": JSON.stringify(appVersion) },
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
