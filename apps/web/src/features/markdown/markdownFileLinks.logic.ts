// Which link destinations and inline code spans in a reply are file references, how they resolve against the
// thread's working directory, and the labels their chips show. Pure string logic.
import { formatWorkspaceRelativePath } from "../../lib/filePathDisplay.ts";
import { resolvePathLinkTarget, splitPathAndPosition } from "../../lib/terminalLinks.ts";

export interface MarkdownFileLinkMeta {
  filePath: string;
  targetPath: string;
  displayPath: string;
  workspaceRelativePath: string | null;
  basename: string;
  line?: number;
  column?: number;
}

const WINDOWS_DRIVE = /^[A-Za-z]:[\\/]/;
const WINDOWS_UNC = /^\\\\/;
const EXTERNAL_SCHEME = /^([A-Za-z][A-Za-z0-9+.-]*):(.*)$/;
const RELATIVE_PREFIX = /^(~\/|\.{1,2}\/)/;
const RELATIVE_FILE_PATH = /^[A-Za-z0-9._-]+(?:\/[A-Za-z0-9._-]+)+(?::\d+){0,2}$/;
const RELATIVE_FILE_NAME = /^[A-Za-z0-9._-]+\.[A-Za-z0-9_-]+(?::\d+){0,2}$/;
const POSITION_SUFFIX = /:\d+(?::\d+)?$/;
const POSITION_ONLY = /^\d+(?::\d+)?$/;
const FILE_EXTENSION = /\.[A-Za-z0-9_-]+$/;
const NUMERIC_DOTTED = /^\d+(?:\.\d+)+$/;
const BARE_NAME_WITH_POSITION = /^[A-Za-z0-9_-]+(?::\d+){1,2}$/;
const INLINE_CODE_DISQUALIFIER = /[\s`]/;
const PATH_SEPARATOR = /[\\/]/;
const LINE_FRAGMENT = /^#L(\d+)(?:C(\d+))?$/i;

const POSIX_FILE_ROOTS = [
  "/Users/", "/home/", "/tmp/", "/var/", "/etc/", "/opt/", "/mnt/", "/Volumes/", "/private/", "/root/", "/usr/",
  "/bin/", "/sbin/", "/lib/", "/lib64/", "/srv/", "/dev/", "/proc/", "/sys/", "/run/", "/boot/", "/media/",
  "/workspace/", "/workspaces/",
];

const EXTENSIONLESS_FILE_NAMES = new Set([
  "Makefile", "makefile", "GNUmakefile", "Dockerfile", "Containerfile", "Justfile", "justfile", "Rakefile", "Gemfile",
  "Procfile", "Brewfile", "Caddyfile", "Vagrantfile", "Jenkinsfile", "Podfile", "Fastfile", "BUILD", "WORKSPACE",
  "LICENSE", "LICENCE", "COPYING", "NOTICE", "AUTHORS", "CONTRIBUTORS", "CHANGELOG", "README", "CODEOWNERS",
]);

const GENERIC_TOP_LABELS = new Set([
  "com", "net", "org", "io", "dev", "app", "ai", "co", "edu", "gov", "mil", "info", "biz", "xyz", "me", "tv", "cc",
  "gg", "chat", "cloud", "site", "online", "tech", "store", "link",
]);
const COUNTRY_LABELS = new Set([
  "uk", "de", "fr", "nl", "se", "no", "fi", "dk", "pl", "ch", "at", "be", "es", "it", "pt", "eu", "us", "ca", "au",
  "nz", "jp", "kr", "cn", "br", "ru", "mx", "ie", "cz", "tr", "sg", "hk",
]);

function isWindowsPath(path: string): boolean {
  return WINDOWS_DRIVE.test(path) || WINDOWS_UNC.test(path);
}

function decodeOrKeep(value: string): string {
  try {
    return decodeURIComponent(value);
  } catch {
    return value;
  }
}

function dropSlashBeforeDrive(path: string): string {
  return path.replace(/^\/(?=[A-Za-z]:[\\/])/, "");
}

export function normalizeMarkdownLinkDestination(value: string): string {
  const trimmed = value.trim();
  if (trimmed.length >= 2 && trimmed.startsWith("<") && trimmed.endsWith(">")) return trimmed.slice(1, -1);
  return trimmed;
}

export function rewriteMarkdownFileUriHref(href: string | null | undefined): string | null {
  if (!href || !/^file:/i.test(href)) return null;
  let url: URL;
  try {
    url = new URL(href);
  } catch {
    return null;
  }
  return dropSlashBeforeDrive(url.pathname) + url.hash;
}

function hasExternalScheme(path: string): boolean {
  if (isWindowsPath(path)) return false;
  const match = EXTERNAL_SCHEME.exec(path);
  if (!match) return false;
  const rest = match[2]!;
  return rest.startsWith("//") || !POSITION_ONLY.test(rest);
}

function looksLikePath(path: string): boolean {
  if (isWindowsPath(path) || RELATIVE_PREFIX.test(path)) return true;
  if (path.startsWith("/")) {
    if (POSIX_FILE_ROOTS.some((root) => path.startsWith(root))) return true;
    if (POSITION_SUFFIX.test(path)) return true;
    const name = path.slice(path.lastIndexOf("/") + 1);
    return FILE_EXTENSION.test(name);
  }
  return RELATIVE_FILE_PATH.test(path) || RELATIVE_FILE_NAME.test(path);
}

function isAbsolutePath(path: string): boolean {
  return (path.startsWith("/") && !RELATIVE_PREFIX.test(path)) || isWindowsPath(path);
}

export function resolveMarkdownFileLinkTarget(href: string, cwd?: string | null): string | null {
  const destination = normalizeMarkdownLinkDestination(href);
  if (destination === "" || destination.startsWith("#")) return null;
  let rawPath: string;
  let fragment: string;
  if (/^file:/i.test(destination)) {
    let url: URL;
    try {
      url = new URL(destination);
    } catch {
      return null;
    }
    rawPath = url.pathname;
    fragment = url.hash;
  } else {
    const hash = destination.indexOf("#");
    const beforeHash = hash === -1 ? destination : destination.slice(0, hash);
    fragment = hash === -1 ? "" : destination.slice(hash);
    const query = beforeHash.indexOf("?");
    rawPath = query === -1 ? beforeHash : beforeHash.slice(0, query);
  }
  const path = decodeOrKeep(dropSlashBeforeDrive(rawPath.trim()));
  const decodedFragment = decodeOrKeep(fragment.trim());
  if (path === "") return null;
  if (hasExternalScheme(path)) return null;
  if (!looksLikePath(path)) return null;
  let withPosition = path;
  const lineFragment = LINE_FRAGMENT.exec(decodedFragment);
  if (lineFragment && !POSITION_SUFFIX.test(path)) {
    withPosition += `:${lineFragment[1]}${lineFragment[2] ? `:${lineFragment[2]}` : ""}`;
  }
  if (isAbsolutePath(path)) return withPosition;
  if (!cwd) return null;
  return resolvePathLinkTarget(withPosition, cwd);
}

function workspaceRelative(filePath: string, cwd?: string | null): string | null {
  if (!cwd) return null;
  const clean = (value: string) => value.replaceAll("\\", "/").replace(/^\/(?=[A-Za-z]:\/)/, "");
  const path = clean(filePath);
  const root = clean(cwd).replace(/\/+$/, "");
  const prefix = `${root}/`;
  if (path.toLowerCase().startsWith(prefix.toLowerCase())) return path.slice(prefix.length);
  return null;
}

export function buildMarkdownFileLinkMeta(targetPath: string, cwd?: string | null): MarkdownFileLinkMeta {
  const { path, line, column } = splitPathAndPosition(targetPath);
  const meta: MarkdownFileLinkMeta = {
    filePath: path,
    targetPath,
    displayPath: formatWorkspaceRelativePath(targetPath, cwd ?? undefined),
    workspaceRelativePath: workspaceRelative(path, cwd),
    basename: path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1),
  };
  const lineNumber = line === undefined ? Number.NaN : Number.parseInt(line, 10);
  const columnNumber = column === undefined ? Number.NaN : Number.parseInt(column, 10);
  if (Number.isSafeInteger(lineNumber)) meta.line = lineNumber;
  if (Number.isSafeInteger(columnNumber)) meta.column = columnNumber;
  return meta;
}

export function resolveMarkdownFileLinkMeta(href: string, cwd?: string | null): MarkdownFileLinkMeta | null {
  const target = resolveMarkdownFileLinkTarget(href, cwd);
  return target === null ? null : buildMarkdownFileLinkMeta(target, cwd);
}

function looksLikeHostName(segment: string, hasPosition: boolean): boolean {
  if (segment.startsWith(".")) return false;
  if (segment.toLowerCase() === "localhost") return true;
  if (NUMERIC_DOTTED.test(segment)) return true;
  const labels = segment.split(".");
  if (labels.length < 2) return false;
  const last = labels[labels.length - 1]!.toLowerCase();
  return GENERIC_TOP_LABELS.has(last) || (!hasPosition && COUNTRY_LABELS.has(last));
}

export function resolveInlineCodeFileLinkMeta(text: string, cwd?: string | null): MarkdownFileLinkMeta | null {
  const trimmed = text.trim();
  if (trimmed === "" || INLINE_CODE_DISQUALIFIER.test(trimmed)) return null;
  const candidate = isWindowsPath(trimmed) ? trimmed : trimmed.replaceAll("\\", "/");
  const hasPosition = POSITION_SUFFIX.test(candidate);
  if (!hasPosition && !PATH_SEPARATOR.test(candidate)) {
    return null;
  }
  const explicitShape = RELATIVE_PREFIX.test(candidate) || candidate.startsWith("/") || isWindowsPath(candidate);
  if (!explicitShape) {
    const withoutPosition = candidate.replace(POSITION_SUFFIX, "");
    const firstSegment = withoutPosition.split("/")[0]!;
    if (looksLikeHostName(firstSegment, hasPosition)) return null;
    if (!hasPosition) {
      const name = withoutPosition.slice(withoutPosition.lastIndexOf("/") + 1);
      if (!FILE_EXTENSION.test(name)) return null;
    }
  }
  const resolved = resolveMarkdownFileLinkMeta(candidate, cwd);
  if (resolved) return resolved;
  if (cwd && BARE_NAME_WITH_POSITION.test(candidate)) {
    const name = candidate.replace(POSITION_SUFFIX, "");
    if (EXTENSIONLESS_FILE_NAMES.has(name)) return buildMarkdownFileLinkMeta(resolvePathLinkTarget(candidate, cwd), cwd);
  }
  return null;
}

export function normalizeMarkdownLinkHrefKey(href: string): string {
  const destination = normalizeMarkdownLinkDestination(href);
  return rewriteMarkdownFileUriHref(destination) ?? destination;
}

export function extractMarkdownLinkHrefs(text: string): string[] {
  const hrefs: string[] = [];
  for (const match of text.matchAll(/\[[^\]]*]\(([^)\s]+)(?:\s+["'][^"']*["'])?\)/g)) {
    const href = match[1]!.trim();
    if (href !== "") hrefs.push(href);
  }
  return hrefs;
}

export function extractInlineCodeSpans(text: string): string[] {
  const spans: string[] = [];
  const segments = text.split(/(```[\s\S]*?(?:```|$))/);
  segments.forEach((segment, index) => {
    if (index % 2 === 1) return;
    for (const match of segment.matchAll(/`([^`\n]+)`/g)) {
      const span = match[1]!.trim();
      if (span !== "") spans.push(span);
    }
  });
  return spans;
}

function segmentsOf(path: string): string[] {
  return path.replaceAll("\\", "/").split("/").filter((segment) => segment !== "");
}

export function buildFileLinkParentSuffixByPath(paths: readonly string[]): Map<string, string> {
  const groups = new Map<string, string[]>();
  for (const path of new Set(paths)) {
    const segments = segmentsOf(path);
    const name = segments[segments.length - 1] ?? "";
    const group = groups.get(name);
    if (group) group.push(path);
    else groups.set(name, [path]);
  }
  const result = new Map<string, string>();
  for (const group of groups.values()) {
    if (group.length < 2) continue;
    const parents = new Map(group.map((path) => [path, segmentsOf(path).slice(0, -1)] as const));
    for (const path of group) {
      const own = parents.get(path)!;
      if (own.length === 0) continue;
      let uniqueDepth = own.length;
      for (let depth = 1; depth <= own.length; depth += 1) {
        const tail = own.slice(-depth).join("/");
        const clashes = group.some((other) => other !== path && parents.get(other)!.slice(-depth).join("/") === tail);
        if (!clashes) {
          uniqueDepth = depth;
          break;
        }
      }
      const wanted = Math.max(uniqueDepth, 2);
      const depth = own.length < wanted ? own.length : wanted;
      result.set(path, own.slice(-depth).join("/"));
    }
  }
  return result;
}

export function stringMapsEqual(a: ReadonlyMap<string, string>, b: ReadonlyMap<string, string>): boolean {
  if (a.size !== b.size) return false;
  for (const [key, value] of a) if (b.get(key) !== value) return false;
  return true;
}

export function fileChipLabel(meta: MarkdownFileLinkMeta, parentSuffix?: string): string {
  const parts = [meta.basename];
  if (parentSuffix) parts.push(parentSuffix);
  if (meta.line !== undefined) parts.push(`L${meta.line}${meta.column !== undefined ? `:C${meta.column}` : ""}`);
  return parts.join(" · ");
}
