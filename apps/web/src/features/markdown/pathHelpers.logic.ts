// Path helpers shared with the terminal links and file panels. Those subsystems do not exist yet; when they
// land, these move there and this module re-exports them.
import { normalizePathSeparators, pathBaseName } from "../../lib/filePathDisplay.ts";

export interface PathAndPosition {
  path: string;
  line?: string | undefined;
  column?: string | undefined;
}

export function splitPathAndPosition(value: string): PathAndPosition {
  const last = /:(\d+)$/.exec(value);
  if (!last) return { path: value };
  const rest = value.slice(0, last.index);
  const previous = /:(\d+)$/.exec(rest);
  if (previous) return { path: rest.slice(0, previous.index), line: previous[1]!, column: last[1]! };
  return { path: rest, line: last[1]! };
}

const WINDOWS_ABSOLUTE = /^(?:[A-Za-z]:[\\/]|\\\\)/;

function inferHomeDirectory(cwd: string): string | null {
  const posix = /^(\/(?:Users|home)\/[^/]+)/.exec(cwd);
  if (posix) return posix[1]!;
  const windows = /^([A-Za-z]:[\\/]Users[\\/][^\\/]+)/i.exec(cwd);
  if (windows) return windows[1]!;
  return null;
}

function joinPath(base: string, path: string): string {
  const windowsStyle = WINDOWS_ABSOLUTE.test(base) || (base.includes("\\") && !base.includes("/"));
  const trimmedBase = base.replace(/[\\/]+$/, "");
  const trimmedPath = path.replace(/^[\\/]+/, "");
  if (windowsStyle) return `${trimmedBase}\\${trimmedPath.replaceAll("/", "\\")}`;
  return `${trimmedBase}/${trimmedPath}`;
}

/** Resolves a path with optional position against a working directory; absolute paths stay. */
export function resolvePathLinkTarget(pathWithPosition: string, cwd: string): string {
  if (pathWithPosition.startsWith("~/")) {
    const home = inferHomeDirectory(cwd);
    return home ? joinPath(home, pathWithPosition.slice(2)) : pathWithPosition;
  }
  if (pathWithPosition.startsWith("/") || WINDOWS_ABSOLUTE.test(pathWithPosition)) return pathWithPosition;
  return joinPath(cwd, pathWithPosition);
}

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
