// The workspace tree of the file browser: entries of the listing become directories and files (directories first,
// names in natural order, a chain of single directories shown as one row), and the rows on screen follow from the
// expanded directories or, while searching, from the files whose path holds the search text.

export interface FileTreeEntry {
  readonly path: string;
  readonly kind: "file" | "directory";
}

export interface FileTreeNode {
  /** Shown name: one segment, or a chain of single directories joined by "/". */
  readonly name: string;
  /** Workspace-relative path; a directory's ends in "/". */
  readonly path: string;
  readonly kind: "file" | "directory";
  readonly children: ReadonlyArray<FileTreeNode>;
  /** Every directory path the row stands for (a joined chain stands for each link of it). */
  readonly chain: ReadonlyArray<string>;
}

export interface FileTreeRow {
  readonly node: FileTreeNode;
  readonly depth: number;
  readonly expanded: boolean;
}

interface Draft {
  name: string;
  path: string;
  kind: "file" | "directory";
  children: Map<string, Draft>;
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });
const byName = (a: FileTreeNode, b: FileTreeNode) =>
  a.kind !== b.kind ? (a.kind === "directory" ? -1 : 1) : collator.compare(a.name, b.name);

export function buildFileTree(entries: ReadonlyArray<FileTreeEntry>): FileTreeNode[] {
  const root: Draft = { name: "", path: "", kind: "directory", children: new Map() };
  for (const entry of entries) {
    const segments = entry.path.split("/");
    let parent = root;
    let base = "";
    for (let index = 0; index < segments.length; index++) {
      const segment = segments[index]!;
      if (segment.length === 0) continue;
      base = base === "" ? segment : `${base}/${segment}`;
      const kind = index === segments.length - 1 ? entry.kind : "directory";
      let child = parent.children.get(segment);
      if (!child) {
        child = { name: segment, path: kind === "directory" ? `${base}/` : base, kind, children: new Map() };
        parent.children.set(segment, child);
      }
      parent = child;
    }
  }
  const finish = (draft: Draft): FileTreeNode => {
    if (draft.kind === "file") return { name: draft.name, path: draft.path, kind: "file", children: [], chain: [] };
    let current = draft;
    let name = draft.name;
    const chain = [draft.path];
    while (current.children.size === 1) {
      const only = current.children.values().next().value!;
      if (only.kind !== "directory") break;
      current = only;
      name = `${name}/${only.name}`;
      chain.push(only.path);
    }
    const children = Array.from(current.children.values(), finish).sort(byName);
    return { name, path: current.path, kind: "directory", children, chain };
  };
  return Array.from(root.children.values(), finish).sort(byName);
}

/** Directories open at first: the first level. */
export const initialExpandedPaths = (nodes: ReadonlyArray<FileTreeNode>): Set<string> =>
  new Set(nodes.filter((node) => node.kind === "directory").map((node) => node.path));

export function visibleFileTreeRows(nodes: ReadonlyArray<FileTreeNode>, expanded: ReadonlySet<string>, search: string): FileTreeRow[] {
  const rows: FileTreeRow[] = [];
  const needle = search.trim().toLowerCase();
  if (needle === "") {
    const walk = (list: ReadonlyArray<FileTreeNode>, depth: number) => {
      for (const node of list) {
        const open = node.kind === "directory" && expanded.has(node.path);
        rows.push({ node, depth, expanded: open });
        if (open) walk(node.children, depth + 1);
      }
    };
    walk(nodes, 0);
    return rows;
  }
  // Searching: every directory on the way to a match is open; nothing else shows.
  const walk = (list: ReadonlyArray<FileTreeNode>, depth: number): FileTreeRow[] => {
    const out: FileTreeRow[] = [];
    for (const node of list) {
      if (node.kind === "file") {
        if (node.path.toLowerCase().includes(needle)) out.push({ node, depth, expanded: false });
        continue;
      }
      const below = walk(node.children, depth + 1);
      if (below.length > 0) out.push({ node, depth, expanded: true }, ...below);
    }
    return out;
  };
  return walk(nodes, 0);
}

/** The directories to open so that `path` shows: each ancestor directory path. */
export function ancestorDirectoryPaths(path: string): string[] {
  const segments = path.split("/").filter((segment) => segment.length > 0);
  return segments.slice(0, -1).map((_, index) => `${segments.slice(0, index + 1).join("/")}/`);
}

/** A row's directory is open when any link of its chain was opened. */
export function expandForPath(expanded: ReadonlySet<string>, nodes: ReadonlyArray<FileTreeNode>, path: string): Set<string> {
  const next = new Set(expanded);
  const wanted = new Set(ancestorDirectoryPaths(path));
  const walk = (list: ReadonlyArray<FileTreeNode>) => {
    for (const node of list) {
      if (node.kind !== "directory" || !node.chain.some((link) => wanted.has(link))) continue;
      next.add(node.path);
      walk(node.children);
    }
  };
  walk(nodes);
  return next;
}
