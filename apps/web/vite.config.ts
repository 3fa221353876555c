import tailwindcss from "@tailwindcss/vite";
import { defineConfig } from "vite";
import solid from "vite-plugin-solid";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { configDefaults } from "vitest/config";
import { clockStretch } from "./src/testing/clockStretch.ts";
import { asciiScripts } from "./tools/asciiScripts.ts";
import { builtAssets } from "./tools/assetCaching.ts";
import { firstLoadChunk } from "./tools/firstLoadChunks.ts";
import { libraryStackReads } from "./tools/libraryStackReads.ts";
import { patchLineStrings } from "./tools/patchLineStrings.ts";
import { workerResolution } from "./tools/workerResolution.ts";

// The interface shows the same version as the native program it ships in; the native build declares it.
const cmakeText = readFileSync(fileURLToPath(new URL("../../CMakeLists.txt", import.meta.url)), "utf8");
const appVersion = /project\(\s*\w+\s+VERSION\s+([0-9.]+)/.exec(cmakeText)?.[1] ?? "0.0.0";

// Tests render in jsdom, so Solid and its libraries must resolve to their browser builds there.
const browserConditions = ["browser", "development", "import", "module", "default"];

// Test files that replace a module need their own module cache: the shared one may hold the real module already.
// So do files that reset the module cache (a later file in the worker would get fresh copies of our modules beside
// the libraries' old state), and files named `*.isolated.test.tsx`, which need a module not yet loaded (a chunk on a
// page's first open).
// They run in a project of their own ("web-mocked", vitest.mocked.config.ts), each file isolated.
const sourceRoot = fileURLToPath(new URL("./src", import.meta.url));
export const moduleMockingTests = (process.env.VITEST ? readdirSync(sourceRoot, { recursive: true, encoding: "utf8" }) : [])
  .filter(
    (file) =>
      /\.test\.tsx?$/.test(file) && (/\.isolated\.test\.tsx?$/.test(file) || /\bvi\.((do)?mock|resetModules)\(/.test(readFileSync(join(sourceRoot, file), "utf8"))),
  )
  .map((file) => `src/${file.split("\\").join("/")}`)
  .sort();

// scripts/test runs the interface tests at a lower priority: their limits stretch with the share of the processor
const testClockStretch = process.env.VITEST ? clockStretch() : 1;

const isComponentModule = (id: string) => id.startsWith(sourceRoot) && id.endsWith(".tsx") && !id.endsWith("/main.tsx");

export default defineConfig({
  define: { "import.meta.env.VITE_APP_VERSION": JSON.stringify(appVersion) },
  plugins: process.env.VITEST ? [solid()] : [solid(), tailwindcss(), builtAssets(), patchLineStrings(), libraryStackReads(), asciiScripts()],
  resolve: process.env.VITEST ? { conditions: browserConditions } : {},
  ssr: process.env.VITEST ? { resolve: { conditions: browserConditions, externalConditions: browserConditions } } : {},
  // scripts in ASCII alone: WebKit keeps such a script once (tools/asciiScripts.ts)
  esbuild: { charset: "ascii" },
  build: {
    outDir: "../../build/web",
    emptyOutDir: true,
    // A component module's only statement of its own at the top is Solid's event delegation for its elements: when
    // none of its exports is used it has nothing to do. Without this, every component a barrel re-exports went into
    // the chunk of whoever imported anything else from that barrel (the composer and the timeline into the first load).
    // The first load's libraries and packages are chunks of their own, parsed beside the entry (tools/firstLoadChunks.ts).
    rollupOptions: { treeshake: { moduleSideEffects: (id) => !isComponentModule(id) }, output: { manualChunks: firstLoadChunk } },
  },
  // module workers: the code-highlighting worker loads each grammar as a chunk of its own, on first use; the Markdown
  // parsing worker resolves the entity decoder to its build without a document
  worker: { format: "es", plugins: () => [workerResolution(), asciiScripts()] },
  test: {
    name: "web",
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}", "tools/*.test.ts"],
    exclude: [...configDefaults.exclude, ...moduleMockingTests],
    // One jsdom and module cache per worker; every file starts from a fresh document (see the setup file).
    isolate: false,
    setupFiles: ["src/testing/freshDocument.ts", "src/testing/stretchedWaits.ts", "src/ui/boundary/chunkLoads.testSetup.ts"],
    testTimeout: 5_000 * testClockStretch,
    hookTimeout: 10_000 * testClockStretch,
    expect: { poll: { timeout: 1_000 * testClockStretch } },
    server: { deps: { inline: [/solid-js/, /@solidjs/] } },
  },
});
