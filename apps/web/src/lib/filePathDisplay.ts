// How the interface shows a file path to the user: relative to the workspace, labelled with the workspace folder's
// name, with a trailing line and column kept. The timeline, the tool panes and Markdown links all show paths so.

/** Forward slashes only; "/C:/x" loses its leading slash. */
export function normalizePathSeparators(path: string): string {
  return path.replaceAll("\\", "/").replace(/^\/(?=[A-Za-z]:\/)/, "");
}

/** The last segment of a "/"-separated path. */
export function pathBaseName(path: string): string {
  const parts = path.split("/").filter((part) => part !== "");
  return parts[parts.length - 1] ?? path;
}

/** Display form of a path (with optional position) relative to a workspace root. */
export function formatWorkspaceRelativePath(pathWithPosition: string, root?: string | null): string {
  const position = /(?::\d+){1,2}$/.exec(pathWithPosition);
  const suffix = position ? position[0] : "";
  const path = normalizePathSeparators(position ? pathWithPosition.slice(0, position.index) : pathWithPosition);
  if (!root) return path + suffix;
  const normalizedRoot = normalizePathSeparators(root).replace(/\/+$/, "");
  const rootName = pathBaseName(normalizedRoot);
  if (path.toLowerCase() === normalizedRoot.toLowerCase()) return rootName + suffix;
  if (path.toLowerCase().startsWith(`${normalizedRoot.toLowerCase()}/`)) {
    return `${rootName}/${path.slice(normalizedRoot.length + 1)}${suffix}`;
  }
  const absolute = path.startsWith("/") || /^[A-Za-z]:\//.test(path);
  if (absolute) return path + suffix;
  const relative = path.replace(/^(?:\.\/|\/)+/, "");
  if (relative.startsWith(`${rootName}/`)) return relative + suffix;
  return `${rootName}/${relative}${suffix}`;
}
