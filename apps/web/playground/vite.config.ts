import { fileURLToPath } from "node:url";
import tailwindcss from "@tailwindcss/vite";
import { defineConfig } from "vite";
import solid from "vite-plugin-solid";
import { patchLineStrings } from "../tools/patchLineStrings.ts";
import { workerResolution } from "../tools/workerResolution.ts";

// The component kit's playground: one page per component, served only to the browser tests and to
// developers (`npx vite apps/web/playground`); never part of the product build.
export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  // a parsed patch's lines are the page's own strings (tools/patchLineStrings.ts), as in the product
  plugins: [solid(), tailwindcss(), patchLineStrings()],
  clearScreen: false,
  // module workers: the code-highlighting worker loads each grammar as a chunk of its own, on first use; the Markdown
  // parsing worker resolves the entity decoder to its build without a document
  worker: { format: "es", plugins: () => [workerResolution()] },
  logLevel: "warn",
  server: { host: "127.0.0.1", hmr: false, fs: { allow: [fileURLToPath(new URL("..", import.meta.url))] } },
  optimizeDeps: { noDiscovery: false },
});
