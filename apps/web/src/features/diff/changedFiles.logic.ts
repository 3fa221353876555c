// The changed-files card's rules: a turn's files as a directory tree with summed counts, the totals, the compact
// preview of the latest turn (busiest top-level scopes, first files), when the card opens by itself, and the
// compact counts it shows.

export interface ChangedFile {
  readonly path: string;
  readonly kind?: string;
  readonly additions?: number | undefined;
  readonly deletions?: number | undefined;
}

export interface DiffStat {
  readonly additions: number;
  readonly deletions: number;
}

export type TurnDiffTreeNode =
  | { readonly kind: "directory"; readonly name: string; readonly path: string; readonly stat: DiffStat; readonly children: ReadonlyArray<TurnDiffTreeNode> }
  | { readonly kind: "file"; readonly name: string; readonly path: string; readonly stat: DiffStat | null };

export const AUTO_EXPAND_MAX_FILES = 5;
export const AUTO_EXPAND_MAX_CHANGED_LINES = 200;
export const PREVIEW_MAX_SCOPES = 4;
export const PREVIEW_MAX_FILES = 3;

const naturalOrder = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

/** A file's counts, or null when either is missing. */
export const fileStat = (file: ChangedFile): DiffStat | null =>
  typeof file.additions === "number" && typeof file.deletions === "number" ? { additions: file.additions, deletions: file.deletions } : null;

const segmentsOf = (path: string): string[] => path.split(/[/\\]/).filter((segment) => segment !== "");

interface MutableDirectory {
  name: string;
  path: string;
  additions: number;
  deletions: number;
  directories: Map<string, MutableDirectory>;
  files: Array<{ kind: "file"; name: string; path: string; stat: DiffStat | null }>;
}

const newDirectory = (name: string, path: string): MutableDirectory => ({ name, path, additions: 0, deletions: 0, directories: new Map(), files: [] });

const freeze = (directory: MutableDirectory): TurnDiffTreeNode[] => {
  const directories = [...directory.directories.values()]
    .sort((a, b) => naturalOrder.compare(a.name, b.name))
    .map((child): TurnDiffTreeNode => {
      let node: TurnDiffTreeNode = {
        kind: "directory",
        name: child.name,
        path: child.path,
        stat: { additions: child.additions, deletions: child.deletions },
        children: freeze(child),
      };
      // a directory whose only child is a directory is shown as one node: "a/b/c"
      while (node.kind === "directory" && node.children.length === 1 && node.children[0]!.kind === "directory") {
        const only = node.children[0] as Extract<TurnDiffTreeNode, { kind: "directory" }>;
        node = { ...only, name: `${node.name}/${only.name}` };
      }
      return node;
    });
  const files = [...directory.files].sort((a, b) => naturalOrder.compare(a.name, b.name));
  return [...directories, ...files];
};

/** The files as a tree: directories first, then files, each in natural order; single-directory chains joined. */
export const buildTurnDiffTree = (files: ReadonlyArray<ChangedFile>): ReadonlyArray<TurnDiffTreeNode> => {
  const root = newDirectory("", "");
  for (const file of files) {
    const segments = segmentsOf(file.path);
    if (segments.length === 0) continue;
    const stat = fileStat(file);
    let directory = root;
    const visited = [root];
    for (const segment of segments.slice(0, -1)) {
      let next = directory.directories.get(segment);
      if (!next) {
        next = newDirectory(segment, directory.path === "" ? segment : `${directory.path}/${segment}`);
        directory.directories.set(segment, next);
      }
      directory = next;
      visited.push(directory);
    }
    const name = segments[segments.length - 1]!;
    directory.files.push({ kind: "file", name, path: directory.path === "" ? name : `${directory.path}/${name}`, stat });
    if (stat) {
      for (const passed of visited) {
        passed.additions += stat.additions;
        passed.deletions += stat.deletions;
      }
    }
  }
  return freeze(root);
};

/** The sums over the files that have counts. */
export const summarizeTurnDiffStats = (files: ReadonlyArray<ChangedFile>): DiffStat =>
  files.reduce<DiffStat>((total, file) => {
    const stat = fileStat(file);
    return stat ? { additions: total.additions + stat.additions, deletions: total.deletions + stat.deletions } : total;
  }, { additions: 0, deletions: 0 });

const scopeOf = (path: string): string => {
  const segments = segmentsOf(path);
  return segments.length > 1 ? segments[0]! : "root";
};

export interface ChangedFileScope {
  readonly label: string;
  readonly count: number;
}

/** The busiest top-level scopes: most files first, then the scope seen first, then by label; at most four. */
export const summarizeChangedFileScopes = (files: ReadonlyArray<ChangedFile>): ReadonlyArray<ChangedFileScope> => {
  const scopes = new Map<string, { count: number; first: number }>();
  files.forEach((file, index) => {
    const label = scopeOf(file.path);
    const scope = scopes.get(label);
    if (scope) scope.count += 1;
    else scopes.set(label, { count: 1, first: index });
  });
  return [...scopes.entries()]
    .sort(([labelA, a], [labelB, b]) => b.count - a.count || a.first - b.first || naturalOrder.compare(labelA, labelB))
    .slice(0, PREVIEW_MAX_SCOPES)
    .map(([label, { count }]) => ({ label, count }));
};

export const formatChangedFileScope = (scope: ChangedFileScope): string => `${scope.label} ${scope.count} ${scope.count === 1 ? "file" : "files"}`;

/** Up to three files: the first of each scope in list order, then the rest in list order. */
export const selectChangedFilePreview = <F extends ChangedFile>(files: ReadonlyArray<F>): ReadonlyArray<F> => {
  const taken = new Set<number>();
  const scopes = new Set<string>();
  files.forEach((file, index) => {
    const scope = scopeOf(file.path);
    if (taken.size < PREVIEW_MAX_FILES && !scopes.has(scope)) {
      scopes.add(scope);
      taken.add(index);
    }
  });
  files.forEach((_, index) => {
    if (taken.size < PREVIEW_MAX_FILES) taken.add(index);
  });
  return files.filter((_, index) => taken.has(index));
};

/** Only the latest turn, with at most five files and at most 200 changed lines, opens by itself. */
export const shouldAutoExpandChangedFiles = (files: ReadonlyArray<ChangedFile>, isLatestTurn: boolean): boolean => {
  if (!isLatestTurn || files.length > AUTO_EXPAND_MAX_FILES) return false;
  const total = summarizeTurnDiffStats(files);
  return total.additions + total.deletions <= AUTO_EXPAND_MAX_CHANGED_LINES;
};

const compactUnit = (value: number, unit: string): string => {
  if (value < 10) {
    const tenths = Math.round(value * 10) / 10;
    if (tenths < 10) return `${tenths.toFixed(1).replace(/\.0$/, "")}${unit}`;
  }
  return `${Math.round(value)}${unit}`;
};

const COMPACT_UNITS: ReadonlyArray<readonly [number, string]> = [
  [1000, "k"],
  [1_000_000, "m"],
  [1_000_000_000, "b"],
];

/** 999, 1k, 1.5k, 12k, 1.3m: one decimal below ten of the unit (".0" dropped), whole from ten on. */
export const formatCompactDiffCount = (count: number): string => {
  if (count < 1000) return String(count);
  for (let i = 0; i < COMPACT_UNITS.length; i++) {
    const [scale, unit] = COMPACT_UNITS[i]!;
    const value = count / scale;
    // 999,600 would otherwise read "1000k"; it belongs to the next unit.
    if (i === COMPACT_UNITS.length - 1 || Math.round(value) < 1000) return compactUnit(value, unit);
  }
  return String(count);
};

export const changedFilesHeading = (count: number): string => `${count} ${count === 1 ? "changed file" : "changed files"}`;
export const diffStatAccessibleLabel = (stat: DiffStat): string => `${stat.additions} additions, ${stat.deletions} deletions`;
