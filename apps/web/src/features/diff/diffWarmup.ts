// A thread whose working tree has changes has a diff to show: its highlighting workers are started while the page is
// idle once someone uses it (index.ts), with the changed files' grammars, and each highlights a sample of each
// language, so the panel opened later colours its rows from warm workers. A fresh worker's first file costs it far
// more than the file itself: the grammar's expressions are compiled as its rules are first tried (the JavaScript
// engine translates each one).
import { getFiletypeFromFileName } from "@pierre/diffs";
import type { WorkerPoolManager } from "@pierre/diffs/worker";
import type { DiffThemeName } from "../../lib/syntaxThemes.ts";
import { diffWorkerPoolSize } from "../../lib/diffRendering.ts";
import { diffWorkerPool, diffWorkerPoolMade } from "./diffWorkerPool.ts";

// Code of the common shapes (imports, declarations, types, calls, strings, comments): a grammar's expressions are
// compiled the first time its rules are tried, which took a fresh worker longer than highlighting the file itself;
// repeated, so the tokenizer's own code is compiled hot too.
const SAMPLE = `import { value, type Shape } from "./module";
// a line comment
/* a block comment */
export interface Options<T> { readonly name: string; count?: number; items: T[] }
export class Store extends Base implements Shape {
  private readonly map = new Map<string, number>();
  constructor(public id: number) { super(); }
  async load(key: string): Promise<number | undefined> { return this.map.get(key) ?? (await fetch(\`/api/\${key}\`)).status; }
}
export function twice(input: number): number {
  if (input > 10 && input !== 0x1f) return input * 2.5;
  const list = [1, 2, 3].map((item) => ({ item, label: 'x' + item }));
  for (const { item } of list) console.log(item, /a+b/g.test("ab"), true, null);
  return input;
}
`.repeat(8);

/** The changed files' languages (plain text left out), each with one of its paths. */
export const diffLanguagesOf = (paths: ReadonlyArray<string>): Map<string, string> => {
  const byLanguage = new Map<string, string>();
  for (const path of paths) {
    const language = getFiletypeFromFileName(path);
    if (language !== "text" && !byLanguage.has(language)) byLanguage.set(language, path);
  }
  return byLanguage;
};

/**
 * Once the pool has started, gives each of its workers a sample of each language to highlight: one language at a
 * time, its samples asked together, so each goes to another free worker (asked all at once, a worker that freed first
 * took the next language's samples too, and another met that grammar first in a file being shown).
 */
export const warmDiffPool = async (pool: WorkerPoolManager, byLanguage: ReadonlyMap<string, string>, workers: number): Promise<void> => {
  await pool.initialize();
  for (const [language, path] of byLanguage) {
    const samples = Array.from({ length: workers }, (_, worker) =>
      pool.primeFileHighlightCache({ name: path, lang: language as never, contents: SAMPLE, cacheKey: `warm:${language}:${worker}` }).catch(() => undefined),
    );
    await Promise.all(samples);
  }
};

/**
 * Starts the code views' pool in the given theme, warm for the languages of `paths`; nothing once a view has made the
 * pool (a panel opened first, its keypress also the page's first use), where the samples would queue ahead of the
 * files it shows.
 */
export const warmDiffHighlighting = async (theme: DiffThemeName, paths: ReadonlyArray<string>): Promise<void> => {
  if (diffWorkerPoolMade()) return;
  const byLanguage = diffLanguagesOf(paths);
  const pool = diffWorkerPool(theme, [...byLanguage.keys()]);
  if (!pool?.isWorkingPool()) return;
  await warmDiffPool(pool, byLanguage, diffWorkerPoolSize(typeof navigator === "undefined" ? undefined : navigator.hardwareConcurrency));
};
