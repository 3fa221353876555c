// A long file's diff is highlighted in one worker task, both sides whole, and its first rows stayed plain until all of
// it was done: on a 300-line file about 140 ms of a worker's time. So its head goes first, on a worker of its own: the
// lines of the first screenful of rows, with every later line blanked (the rows stay where they are, so each line's
// details are the ones the whole diff gives). A grammar's state only flows down the file, so those lines' colours are
// the whole diff's own. The renderer shows them as a partial result, its other rows plain, until the whole diff's
// answer replaces them.
import type { FileDiffMetadata, RenderDiffOptions, ThemedDiffResult } from "@pierre/diffs";
import type { DiffRendererInstance, WorkerPoolManager } from "@pierre/diffs/worker";

/** Rows of the first screenful, and a margin: a tall window at the smallest row height, rounded up. */
export const headRowsFor = (viewportHeight: number | undefined): number => Math.ceil((viewportHeight && viewportHeight > 0 ? viewportHeight : 1000) / 16) + 16;

/** A diff's head: the diff with its later lines blank, and on each side the count of lines kept. */
export interface DiffHead {
  readonly diff: FileDiffMetadata;
  readonly deletionEnd: number;
  readonly additionEnd: number;
}

/**
 * The diff cut to the lines its first `rows` rows can show on each side (each side from its first hunk's start), the
 * later lines blank; null when the cut would save little. A diff holding only its patch's lines is highlighted hunk
 * by hunk, each from its own start, which the cut keeps too. Without a cache key, so the pool neither keeps it nor
 * joins it to the whole diff's task.
 */
export const diffHead = (diff: FileDiffMetadata, rows: number): DiffHead | null => {
  if (diff.hunks.length === 0) return null;
  const first = diff.hunks[0]!;
  const deletionEnd = Math.min(diff.deletionLines.length, first.deletionLineIndex + rows);
  const additionEnd = Math.min(diff.additionLines.length, first.additionLineIndex + rows);
  if (deletionEnd + additionEnd > (diff.deletionLines.length + diff.additionLines.length) / 2) return null;
  const cut = (lines: string[], end: number) => lines.map((line, index) => (index < end ? line : line.endsWith("\n") ? "\n" : ""));
  const { cacheKey: _dropped, ...rest } = diff;
  return { diff: { ...rest, deletionLines: cut(diff.deletionLines, deletionEnd), additionLines: cut(diff.additionLines, additionEnd) }, deletionEnd, additionEnd };
};

/** The head's answer with its blanked lines left out, for the renderer to fill with plain rows. */
export const headResult = (head: DiffHead, result: ThemedDiffResult): ThemedDiffResult => ({
  ...result,
  code: { deletionLines: result.code.deletionLines.slice(0, head.deletionEnd), additionLines: result.code.additionLines.slice(0, head.additionEnd) },
});

/** The diff renderer takes a result that leaves rows out (`highlighted` false) and fills them with plain rows. */
interface PartialTarget {
  onHighlightSuccess(diff: FileDiffMetadata, result: ThemedDiffResult, options: RenderDiffOptions, highlighted?: boolean): unknown;
}

const patched = new WeakSet<WorkerPoolManager>();
let headCounter = 0;

/**
 * Makes the pool send each long diff's head ahead of the whole diff, the first time the diff is asked for (by a
 * renderer, or primed for one about to show it). The head's colours go to a renderer only while the whole diff's are
 * not yet in: once they are, the head is dropped. A priming answers once the head is in (a view waits on it before it
 * shows the diff; later primings of the same diff, such as a refresh, wait for the whole), and the renderer that then
 * asks for the diff gets the head at once and the whole from the task already under way.
 */
export const highlightDiffHeadsFirst = (pool: WorkerPoolManager, rows: () => number): void => {
  if (patched.has(pool)) return;
  patched.add(pool);
  const whole = pool.highlightDiffAST.bind(pool);
  const primeWhole = pool.primeDiffHighlightCache.bind(pool);
  // Each diff asked for once already, by the lines it had then, and the heads that came in. A diff from a patch is
  // made whole in place once its files are read: the same object with new lines, whose head is another one.
  const asked = new WeakMap<FileDiffMetadata, string[]>();
  const heads = new WeakMap<FileDiffMetadata, { lines: string[]; result: ThemedDiffResult; options: RenderDiffOptions }>();
  const waiting = new WeakMap<FileDiffMetadata, Set<PartialTarget>>();
  // A renderer asks again on each render until its diff is coloured whole: it gets the head once, not a render each
  // time it asks.
  const given = new WeakMap<PartialTarget, string[]>();
  const give = (target: PartialTarget, diff: FileDiffMetadata) => {
    const head = heads.get(diff);
    if (!head || head.lines !== diff.additionLines || given.get(target) === head.lines || pool.getDiffResultCache(diff) !== undefined) return;
    given.set(target, head.lines);
    target.onHighlightSuccess(diff, head.result, head.options, false);
  };
  const isAsked = (diff: FileDiffMetadata) => asked.get(diff) === diff.additionLines;
  const sendHead = (diff: FileDiffMetadata): Promise<void> | null => {
    if (isAsked(diff) || pool.getDiffResultCache(diff) !== undefined) return null;
    const head = diffHead(diff, rows());
    if (!head) return null;
    const lines = diff.additionLines;
    asked.set(diff, lines);
    return new Promise<void>((resolve) => {
      const headInstance: DiffRendererInstance = {
        __id: `diff-head:${++headCounter}`,
        onHighlightSuccess: (_head, result, options) => {
          heads.set(diff, { lines, result: headResult(head, result), options });
          for (const target of waiting.get(diff) ?? []) give(target, diff);
          waiting.delete(diff);
          resolve();
        },
        // the whole diff's own task reports failures and the pool's loss to the renderer
        onHighlightError: () => resolve(),
        onLocalFallback: () => resolve(),
      };
      whole(headInstance, head.diff);
    });
  };
  pool.highlightDiffAST = (instance: DiffRendererInstance, diff: FileDiffMetadata) => {
    const target = instance as PartialTarget;
    if (heads.get(diff)?.lines === diff.additionLines) queueMicrotask(() => give(target, diff));
    const sent = heads.get(diff)?.lines === diff.additionLines ? null : sendHead(diff);
    if (sent || isAsked(diff)) waiting.set(diff, (waiting.get(diff) ?? new Set()).add(target));
    whole(instance, diff);
    // The rows are coloured from the head now, so a panel may well close before the whole diff is in: its answer is
    // kept all the same (the worker does the work either way), and the panel opened again finds it.
    if (sent && diff.cacheKey !== undefined) primeWhole(diff).catch(() => undefined);
  };
  pool.primeDiffHighlightCache = (diff: FileDiffMetadata) => {
    const head = sendHead(diff);
    const all = primeWhole(diff);
    return head ? Promise.race([head, all]) : all;
  };
};
