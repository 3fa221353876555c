// The view library's patch parser copies every line out of the patch text so no line keeps the whole patch alive, and
// copies it through a text decoder. A decoded string is the browser's own: the page holds it as an external string
// with a weak handle in the browser's string cache, and a full collection visits every one of them, one by one. Each
// 5,000-line diff left that many, and the collection that cleared a dropped diff's paused the page for 20-40 ms while
// the next one highlighted. The parser takes our copy instead (`src/lib/patchLineStrings.ts`), made by the script
// engine, which refers to no other string either. Only the page's build takes it: the dev server's pre-bundled
// libraries and the tests keep the library's own, which gives the same strings.
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import type { Plugin } from "vite";

const LIBRARY_COPY = resolve(dirname(fileURLToPath(import.meta.resolve("@pierre/diffs"))), "utils", "detachString.js");
const OUR_COPY = fileURLToPath(new URL("../src/lib/patchLineStrings.ts", import.meta.url));

/** Whether `source` imported from `importer` is the library's string copy. */
export const isLibraryStringCopy = (source: string, importer: string | undefined): boolean =>
  importer !== undefined && source.startsWith(".") && resolve(dirname(importer.split("?")[0]!), source) === LIBRARY_COPY;

export function patchLineStrings(): Plugin {
  return {
    name: "kavri-patch-line-strings",
    enforce: "pre",
    resolveId(source, importer) {
      return isLibraryStringCopy(source, importer) ? OUR_COPY : null;
    },
  };
}
