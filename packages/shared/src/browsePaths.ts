// Paths as the user types or browses them on a server's file system, which may be Unix or Windows whatever the
// client runs on: roots, separators, parents and the directory/leaf split of a half-typed path.
import { isUncPath, isWindowsAbsolutePath, isWindowsDrivePath } from "./projectPaths.ts";

export const isUnixAbsolutePath = (path: string): boolean => path.startsWith("/");

/** A platform name that starts with "win" (which covers "windows"), in any letter case. */
export const isWindowsPlatform = (platformName: string): boolean => /^win/i.test(platformName);

export const preferredPathSeparator = (path: string): "/" | "\\" => {
  if (isWindowsAbsolutePath(path)) return "\\";
  if (isUnixAbsolutePath(path)) return "/";
  return path.includes("\\") ? "\\" : "/";
};

export const hasTrailingPathSeparator = (path: string): boolean =>
  isUnixAbsolutePath(path) ? path.endsWith("/") : /[\\/]$/.test(path);

/** Root and non-empty segments of an absolute path; undefined for relative text or a UNC path without its share. */
export const splitAbsolutePath = (path: string): { readonly root: string; readonly segments: Array<string> } | undefined => {
  const segmentsOf = (rest: string) => rest.split(/[\\/]/).filter((segment) => segment !== "");
  if (isUncPath(path)) {
    const [server, share, ...rest] = path.slice(2).split(/[\\/]/);
    if (!server || !share) return undefined;
    return { root: `\\\\${server}\\${share}\\`, segments: rest.filter((segment) => segment !== "") };
  }
  if (isWindowsDrivePath(path)) return { root: `${path.slice(0, 2)}\\`, segments: segmentsOf(path.slice(2)) };
  if (isUnixAbsolutePath(path)) return { root: "/", segments: path.split("/").filter((segment) => segment !== "") };
  return undefined;
};

/** Text that starts a file-system browse rather than a project search. */
export const isFilesystemBrowseQuery = (text: string, platformName: string): boolean =>
  /^(\.{1,2}[\\/]|\/|~\/)/.test(text) || (isWindowsPlatform(platformName) && isWindowsAbsolutePath(text));

const lastSeparatorIndex = (path: string): number =>
  isUnixAbsolutePath(path) ? path.lastIndexOf("/") : Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));

/** The directory part of a half-typed path: itself when it ends in a separator, else up to its last separator. */
export const getBrowseDirectoryPath = (path: string): string => {
  if (hasTrailingPathSeparator(path)) return path;
  const at = lastSeparatorIndex(path);
  return at < 0 ? path : path.slice(0, at + 1);
};

/** The text after the last separator (what filters the directory's entries). */
export const getBrowseLeafPathSegment = (path: string): string => path.slice(lastSeparatorIndex(path) + 1);

export const appendBrowsePathSegment = (directoryPath: string, segment: string): string =>
  `${directoryPath}${segment}${preferredPathSeparator(directoryPath)}`;

export const getBrowseParentPath = (path: string): string | null => {
  const split = splitAbsolutePath(path);
  if (split) {
    if (split.segments.length === 0) return null;
    if (split.segments.length === 1) return split.root;
    const separator = preferredPathSeparator(path);
    return `${split.root}${split.segments.slice(0, -1).join(separator)}${separator}`;
  }
  // The directory a trailing separator closes is the current one, not its parent.
  const trimmed = path.replace(/[\\/]+$/, "");
  const at = Math.max(trimmed.lastIndexOf("/"), trimmed.lastIndexOf("\\"));
  if (at < 0) return null;
  if (at === 2 && /^[A-Za-z]:/.test(trimmed)) return trimmed.slice(0, 3);
  return trimmed.slice(0, at + 1);
};

export const canNavigateUp = (path: string): boolean =>
  hasTrailingPathSeparator(path) && getBrowseParentPath(path) !== null;
