import { fileURLToPath } from "node:url";
import tailwindcss from "@tailwindcss/vite";
import { defineConfig } from "vite";
import solid from "vite-plugin-solid";
import { workerResolution } from "../../../apps/web/tools/workerResolution.ts";

// The chat Markdown benchmark page, built and served only by run.mjs.
export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  plugins: [solid(), tailwindcss()],
  logLevel: "warn",
  // module workers: the code-highlighting worker loads each grammar as a chunk of its own, on first use; the Markdown
  // parsing worker resolves the entity decoder to its build without a document
  worker: { format: "es", plugins: () => [workerResolution()] },
  build: {
    outDir: fileURLToPath(new URL("../../../build/bench-web/chat-markdown/", import.meta.url)),
    emptyOutDir: true,
    // a run that samples allocations keeps the functions' names, so its figures say who allocated
    minify: !process.env.CHAT_MARKDOWN_BENCH_HEAP,
  },
});
