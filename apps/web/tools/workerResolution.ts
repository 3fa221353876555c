// What the interface's workers are built with. A worker has no document: the HTML entity decoder the Markdown parser
// uses resolves, under the browser condition, to a build that decodes through a DOM element, and would throw as the
// parsing worker loads. Workers take its own build, with the entity table.
import { fileURLToPath } from "node:url";
import type { Plugin } from "vite";

const DOCUMENT_BOUND = "decode-named-character-reference";

export function workerResolution(): Plugin {
  return {
    name: "kavri-worker-resolution",
    enforce: "pre",
    resolveId(source) {
      return source === DOCUMENT_BOUND ? fileURLToPath(import.meta.resolve(DOCUMENT_BOUND)) : null;
    },
  };
}
