// Small helpers of chat Markdown: a hash for cache keys and the kind of entry a bare path names. Splitting a
// path's position and resolving it against a folder are the terminal links' (lib/terminalLinks.ts).
import { normalizePathSeparators, pathBaseName } from "../../lib/filePathDisplay.ts";

/** 32-bit FNV-1a over UTF-16 code units. */
export function fnv1a32(value: string, seed = 0x811c9dc5, prime = 0x01000193): number {
  let hash = seed >>> 0;
  for (let index = 0; index < value.length; index += 1) {
    hash ^= value.charCodeAt(index);
    hash = Math.imul(hash, prime) >>> 0;
  }
  return hash >>> 0;
}

export function inferEntryKindFromPath(path: string): "file" | "directory" {
  const name = pathBaseName(normalizePathSeparators(path));
  if (name.startsWith(".")) return name.slice(1).includes(".") ? "file" : "directory";
  return name.includes(".") ? "file" : "directory";
}
