// A chromium trace of the main thread between user-timing marks: for each marked stretch of a benchmark (one open of
// a panel, say), the processor time of its script, of the style and layout passes and of paint, and how many style
// and layout passes ran, telling those forced by script (read while the page was dirty) from the frame's own. Counts
// and processor time move little with the machine's load, where wall-clock frame lengths on shared cores do not.
import { writeFileSync } from "node:fs";
import type { CDPSession } from "playwright-core";
import type { TraceEvent } from "./chromeTrace.ts";

/** One marked stretch: from the mark `${name}` until the mark `${name}:end`. */
export interface MarkedFigures {
  readonly name: string;
  readonly script: number;
  readonly style: number;
  readonly layout: number;
  readonly paint: number;
  /** Garbage collection on the main thread (scavenges and full or incremental marking). */
  readonly gc: number;
  /** The frames painted in the stretch. */
  readonly frames: number;
  readonly stylePasses: number;
  readonly forcedStyle: number;
  readonly layoutPasses: number;
  readonly forcedLayout: number;
  /** Where each forced pass was asked for: the innermost script frame, "style" or "layout" first. */
  readonly forcedBy: readonly string[];
}

const SCRIPT = new Set(["FunctionCall", "EventDispatch", "FireAnimationFrame", "TimerFire", "RunMicrotasks", "v8.callFunction", "V8.Execute"]);

const GC = ["MinorGC", "MajorGC", "V8.GCScavenger", "V8.GCIncrementalMarking", "V8.GCFinalizeMC", "V8.GC_MC_BACKGROUND_MARKING", "BlinkGC.AtomicPhase"];

/**
 * Starts tracing; the returned stop answers the figures of every stretch whose marks it saw, in order. Given a file,
 * the raw trace is kept there as well (DevTools' performance panel opens it).
 */
export const traceMarked = async (session: CDPSession, keepIn?: string, moreCategories: readonly string[] = []): Promise<() => Promise<MarkedFigures[]>> => {
  const events: TraceEvent[] = [];
  session.on("Tracing.dataCollected", (data) => events.push(...(data.value as unknown as TraceEvent[])));
  await session.send("Tracing.start", {
    traceConfig: { includedCategories: ["devtools.timeline", "blink.user_timing", "disabled-by-default-devtools.timeline", "disabled-by-default-devtools.timeline.stack", "v8.execute", ...moreCategories] },
    transferMode: "ReportEvents",
  });
  return async () => {
    const complete = new Promise((resolve) => session.once("Tracing.tracingComplete", resolve));
    await session.send("Tracing.end");
    await complete;
    if (keepIn !== undefined && keepIn !== "") writeFileSync(keepIn, JSON.stringify({ traceEvents: events }));
    const main = events.find((event) => event.name === "thread_name" && event.args?.name === "CrRendererMain");
    const slices = events.filter((event) => event.pid === main?.pid && event.tid === main?.tid && event.ph === "X");
    const scripts = slices.filter((event) => SCRIPT.has(event.name));
    const inScript = (event: TraceEvent) => scripts.some((outer) => outer.ts <= event.ts && event.ts + (event.dur ?? 0) <= outer.ts + (outer.dur ?? 0));
    const marks = events.filter((event) => event.cat?.includes("blink.user_timing") === true && (event.ph === "R" || event.ph === "I" || event.ph === "n"));
    const starts = marks.filter((event) => !event.name.endsWith(":end"));
    return starts.flatMap((start) => {
      const end = marks.find((event) => event.name === `${start.name}:end` && event.ts >= start.ts);
      if (!end) return [];
      const within = slices.filter((event) => event.ts >= start.ts && event.ts <= end.ts);
      const cpu = (names: string[], list = within) => list.filter((event) => names.includes(event.name)).reduce((sum, event) => sum + (event.tdur ?? event.dur ?? 0) / 1000, 0);
      // script slices nest (a microtask run inside a function call): only the outermost count
      const outerScripts = within.filter((event) => SCRIPT.has(event.name) && !inScriptOther(event, within));
      const styles = within.filter((event) => event.name === "UpdateLayoutTree");
      const layouts = within.filter((event) => event.name === "Layout");
      return [
        {
          name: start.name,
          script: cpu([...SCRIPT], outerScripts),
          style: cpu(["UpdateLayoutTree"]),
          layout: cpu(["Layout"]),
          // a frame's Paint holds one Paint per frame or layer painted inside it: only the outermost count
          paint: cpu(["PrePaint"]) + cpu(["Paint"], within.filter((event) => event.name === "Paint" && !within.some((outer) => outer !== event && outer.name === "Paint" && outer.ts <= event.ts && event.ts + (event.dur ?? 0) <= outer.ts + (outer.dur ?? 0)))),
          gc: cpu(GC.filter((name) => !name.startsWith("V8.GC_MC_BACKGROUND"))),
          frames: within.filter((event) => event.name === "Commit").length,
          stylePasses: styles.length,
          forcedStyle: styles.filter(inScript).length,
          layoutPasses: layouts.length,
          forcedLayout: layouts.filter(inScript).length,
          forcedBy: [...styles, ...layouts]
            .filter(inScript)
            .sort((a, b) => a.ts - b.ts)
            .map((event) => {
              const frame = event.args?.beginData?.stackTrace?.[0];
              const where = frame ? `${frame.functionName || "(anonymous)"} ${frame.url.split("/").pop()}:${frame.lineNumber + 1}` : "(no stack)";
              return `${event.name === "Layout" ? "layout" : "style"} ${((event.tdur ?? event.dur ?? 0) / 1000).toFixed(2)} ms ${where}`;
            }),
        },
      ];
    });
  };
};

const inScriptOther = (event: TraceEvent, list: readonly TraceEvent[]) =>
  list.some((outer) => outer !== event && SCRIPT.has(outer.name) && outer.ts <= event.ts && event.ts + (event.dur ?? 0) <= outer.ts + (outer.dur ?? 0) && (outer.dur ?? 0) >= (event.dur ?? 0));
