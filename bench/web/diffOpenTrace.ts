// The diff-open benchmark's traced open, read from a chromium trace: what the page's main thread and each of its
// workers ran from the reload until the rows on screen were highlighted, in time from the key.
import { outermostTasks, selfTimeByKind, type TraceEvent } from "./chromeTrace.ts";

// Kinds of work in chromium's trace; a kind nested in another is taken out of its parent's time.
const TRACED_WORK = new Set([
  "RunTask", "ThreadControllerImpl::RunTask", "FunctionCall", "EventDispatch", "TimerFire", "FireAnimationFrame", "FireIdleCallback", "RunMicrotasks", "v8.callFunction",
  "v8.compile", "v8.compileModule", "v8.evaluateModule", "EvaluateScript", "MinorGC", "MajorGC", "UpdateLayoutTree", "Layout", "PrePaint", "Paint", "Layerize", "Commit", "ParseHTML",
]);
const KIND_LABEL: Record<string, string> = {
  RunTask: "other", "ThreadControllerImpl::RunTask": "other", UpdateLayoutTree: "style", Layout: "layout", PrePaint: "paint", Paint: "paint", Layerize: "paint", Commit: "paint",
  MinorGC: "gc", MajorGC: "gc", "v8.compile": "compile", "v8.compileModule": "compile", ParseHTML: "html",
};
const kindOf = (event: TraceEvent) => KIND_LABEL[event.name] ?? "script";

/**
 * The traced open: from the reload until the rows on screen are highlighted, the main thread's and each worker's
 * tasks of a millisecond or more (start from the key, processor time, the kinds of work inside), and the frames.
 */
export const openTimeline = (events: readonly TraceEvent[]): string[] => {
  const mark = (name: string) => events.filter((event) => event.cat?.includes("blink.user_timing") === true && event.name === name).at(-1)?.ts;
  const key = mark("diff-key");
  const highlighted = mark("diff-highlighted");
  if (key === undefined || highlighted === undefined) return ["  the traced open left no marks"];
  const rows = mark("diff-rows") ?? key;
  const at = (ts: number) => `${ts >= key ? "+" : ""}${((ts - key) / 1000).toFixed(0)}`;
  const main = events.find((event) => event.name === "diff-key")!;
  const names = new Map<string, string>();
  for (const event of events) if (event.ph === "M" && event.name === "thread_name") names.set(`${event.pid}:${event.tid}`, String(event.args?.name ?? ""));
  const threads = [...names].filter(([id, name]) => id === `${main.pid}:${main.tid}` || (name.startsWith("DedicatedWorker") && id.split(":")[0] === String(main.pid)));
  const lines = [`  traced open: key, rows in the document ${at(rows)} ms, rows on screen highlighted ${at(highlighted)} ms`];
  for (const [id, name] of threads) {
    const slices = events
      .filter((event) => `${event.pid}:${event.tid}` === id && event.ph === "X" && event.dur !== undefined && event.ts + event.dur > key - 5_000_000 && event.ts < highlighted + 50_000)
      .sort((a, b) => a.ts - b.ts || b.dur! - a.dur!);
    const tasks = outermostTasks(slices).filter((task) => (task.tdur ?? task.dur!) >= 1000);
    const described = tasks.map((task) => {
      const within = slices.filter((event) => event.ts >= task.ts && event.ts + event.dur! <= task.ts + task.dur!);
      const kinds = [...selfTimeByKind(within, TRACED_WORK, "tdur", kindOf)].filter(([kind, ms]) => kind !== "other" && ms >= 0.5).sort((a, b) => b[1] - a[1]);
      const where = within.find((event) => event.name === "FunctionCall" && event.args?.data?.functionName)?.args?.data;
      return `${at(task.ts)} ${((task.dur ?? 0) / 1000).toFixed(1)}/${((task.tdur ?? task.dur!) / 1000).toFixed(1)} ${kinds.map(([kind, ms]) => `${kind} ${ms.toFixed(1)}`).join(" ")}${where ? ` [${where.functionName} ${String(where.url ?? "").split("/").pop()}]` : ""}`;
    });
    const frames = slices.filter((event) => event.name === "PrePaint" && event.ts >= key).map((event) => at(event.ts));
    lines.push(`  ${name === "CrRendererMain" ? "main thread" : `worker ${id.split(":")[1]}`} (start ms from the key, wall/processor ms, kinds): ${described.join("; ") || "nothing of a millisecond"}`);
    if (name === "CrRendererMain") lines.push(`  frames (pre-paint) at ${frames.join(", ")}`);
  }
  return lines;
};

