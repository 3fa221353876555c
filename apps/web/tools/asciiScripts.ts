// The interface's scripts are written in ASCII alone (esbuild's `charset: "ascii"` escapes the rest as \uXXXX). WebKit
// keeps an ASCII script as the bytes it loaded, once; a script holding one character past Latin-1 is decoded into a
// copy of two bytes a character beside those bytes, for as long as the page runs. Six of the chunks a thread view
// loads held a few (an ellipsis, an arrow, a middle dot): about 3.5 MB of the desktop's web process. A character
// the minifier cannot escape (one in a regular expression literal) fails the build here, naming the chunk. An
// unminified build (to profile with the functions' names) escapes nothing and is let through.
import type { Plugin } from "vite";

/** The first character past ASCII in `code`, with a little of what surrounds it, or null. */
export const firstNonAscii = (code: string): { readonly character: string; readonly around: string } | null => {
  const at = code.search(/[^\u0000-\u007f]/);
  return at < 0 ? null : { character: code[at]!, around: code.slice(Math.max(0, at - 30), at + 10) };
};

export function asciiScripts(): Plugin {
  let minified = true;
  return {
    name: "kavri-ascii-scripts",
    apply: "build",
    configResolved(config) {
      minified = config.build.minify !== false;
    },
    generateBundle(_options, bundle) {
      if (!minified) return;
      for (const file of Object.values(bundle)) {
        if (file.type !== "chunk") continue;
        const found = firstNonAscii(file.code);
        if (found)
          this.error(
            `${file.fileName} holds ${JSON.stringify(found.character)} (U+${found.character.codePointAt(0)!.toString(16).toUpperCase().padStart(4, "0")}) in ` +
              `${JSON.stringify(found.around)}: write it as an escape, so that the engine keeps the script once`,
          );
      }
    },
  };
}
