export const isWindowsDrivePath = (path: string): boolean => /^[A-Za-z]:([\\/]|$)/.test(path);
export const isUncPath = (path: string): boolean => path.startsWith("\\\\");
export const isWindowsAbsolutePath = (path: string): boolean => isWindowsDrivePath(path) || isUncPath(path);
export const isExplicitRelativePath = (path: string): boolean =>
  path === "." || path === ".." || /^\.\.?[\\/]/.test(path);

const isRoot = (path: string): boolean => path === "/" || path === "\\" || /^[A-Za-z]:[\\/]$/.test(path);

const removeTrailingSeparators = (path: string): string => {
  if (path === "" || isRoot(path)) return path;
  const stripped = path.startsWith("/") ? path.replace(/\/+$/, "") : path.replace(/[\\/]+$/, "");
  if (stripped === "") return path;
  return /^[A-Za-z]:$/.test(stripped) ? `${stripped}\\` : stripped;
};

export const normalizeProjectPathForDispatch = (path: string): string => removeTrailingSeparators(path.trim());

export const normalizeProjectPathForComparison = (path: string): string => {
  const dispatch = normalizeProjectPathForDispatch(path);
  return isWindowsAbsolutePath(dispatch) ? dispatch.replaceAll("/", "\\").toLowerCase() : dispatch;
};

export const isUnsupportedWindowsProjectPath = (path: string, platformName: string): boolean =>
  isWindowsAbsolutePath(path) && !/^win/i.test(platformName);

/** Trimmed, with a separator at the end so that a directory browser lists its contents. */
export const ensureBrowseDirectoryPath = (path: string): string => {
  const trimmed = path.trim();
  if (trimmed === "" || /[\\/]$/.test(trimmed)) return trimmed;
  if (isWindowsAbsolutePath(trimmed)) return `${trimmed}\\`;
  if (trimmed.startsWith("/")) return `${trimmed}/`;
  return trimmed.includes("\\") ? `${trimmed}\\` : `${trimmed}/`;
};

/** Resolves a relative path below a working directory, keeping that directory's root and separator. */
export const resolveProjectPathForDispatch = (path: string, cwd?: string | null): string => {
  const trimmed = path.trim();
  const base = cwd?.trim();
  // Only "./" and "../" forms are relative to the directory; any other text is taken as the user typed it.
  const baseIsAbsolute = !!base && (base.startsWith("/") || isWindowsAbsolutePath(base));
  if (!isExplicitRelativePath(trimmed) || !base || !baseIsAbsolute) return normalizeProjectPathForDispatch(trimmed);
  const separator = isWindowsAbsolutePath(base) || (!base.startsWith("/") && base.includes("\\")) ? "\\" : "/";
  const root = base.startsWith("/")
    ? "/"
    : isUncPath(base)
      ? "\\\\"
      : (/^[A-Za-z]:[\\/]?/.exec(base)?.[0].replace(/[\\/]$/, "") ?? "");
  const segments = base
    .slice(root.length)
    .split(/[\\/]/)
    .filter((segment) => segment !== "");
  for (const segment of trimmed.split(/[\\/]/)) {
    if (segment === "" || segment === ".") continue;
    if (segment === "..") segments.pop();
    else segments.push(segment);
  }
  const joined = segments.join(separator);
  const prefix = root === "/" ? "/" : root === "\\\\" ? "\\\\" : root === "" ? "" : `${root}${separator}`;
  return normalizeProjectPathForDispatch(`${prefix}${joined}`);
};

export const inferProjectTitleFromPath = (path: string): string => {
  const normalized = normalizeProjectPathForDispatch(path);
  const segments = normalized.split(/[\\/]/).filter((segment) => segment !== "");
  return segments.at(-1) ?? normalized;
};

export const findProjectByPath = <P extends { readonly workspaceRoot: string }>(
  projects: ReadonlyArray<P>,
  candidate: string,
): P | undefined => {
  const key = normalizeProjectPathForComparison(candidate);
  if (key === "") return undefined;
  return projects.find((project) => normalizeProjectPathForComparison(project.workspaceRoot) === key);
};
