// Reading chromium traces in the browser benchmarks: the event shape, the renderer main thread's slices and their
// self time by kind of work (a kind nested in another is taken out of its parent's time).

export interface TraceEvent {
  readonly name: string;
  readonly cat?: string;
  readonly ph: string;
  readonly ts: number;
  readonly dur?: number;
  /** The thread's processor time inside the event: on a loaded machine, the part of `dur` that was work. */
  readonly tdur?: number;
  readonly pid: number;
  readonly tid: number;
  readonly args?: {
    readonly name?: string;
    readonly elementCount?: number;
    readonly data?: { readonly functionName?: string; readonly url?: string; readonly type?: string; readonly frame?: string; readonly isMainFrame?: boolean };
    readonly beginData?: {
      readonly stackTrace?: readonly { readonly functionName: string; readonly url: string; readonly lineNumber: number }[];
      /** A layout pass's boxes marked for layout, and all the boxes of the frame it laid out. */
      readonly dirtyObjects?: number;
      readonly totalObjects?: number;
    };
  };
}

/** The events of a trace that `Browser.stopTracing` answered. */
export const parseTrace = (buffer: Buffer): TraceEvent[] => (JSON.parse(buffer.toString("utf8")) as { traceEvents: TraceEvent[] }).traceEvents;

/**
 * The display compositor's draws, in order: the thread that composites the window's layers and, without a GPU, draws
 * them in software. Empty when the trace has no such thread (its categories left out "viz" and "toplevel").
 */
export const displayCompositorDraws = (events: readonly TraceEvent[]): TraceEvent[] => {
  const viz = events.find((event) => event.ph === "M" && event.name === "thread_name" && event.args?.name === "VizCompositorThread");
  if (!viz) return [];
  return events.filter(
    (event) =>
      event.pid === viz.pid &&
      event.tid === viz.tid &&
      event.ph === "X" &&
      event.name === "ThreadControllerImpl::RunTask" &&
      String((event.args as { src_file?: string } | undefined)?.src_file ?? "").includes("display_scheduler"),
  );
};

/** The spans between each user-timing mark `name` and the first `name:end` mark after it, in microseconds. */
export const markedSpans = (events: readonly TraceEvent[], name: string): Array<{ start: number; end: number }> => {
  const marks = events.filter((event) => event.cat?.includes("blink.user_timing") === true && (event.name === name || event.name === `${name}:end`));
  return marks
    .filter((event) => event.name === name)
    .flatMap((start) => {
      const end = marks.find((event) => event.name === `${name}:end` && event.ts > start.ts);
      return end ? [{ start: start.ts, end: end.ts }] : [];
    });
};

/** The complete slices of the renderer's main thread, in order, an outer slice before the ones it holds. */
export const rendererMainSlices = (events: readonly TraceEvent[]): TraceEvent[] => {
  const main = events.find((event) => event.ph === "M" && event.name === "thread_name" && event.args?.name === "CrRendererMain");
  if (!main) return [];
  return events
    .filter((event) => event.pid === main.pid && event.tid === main.tid && event.ph === "X" && event.dur !== undefined)
    .sort((a, b) => a.ts - b.ts || b.dur! - a.dur!);
};

/**
 * Self time in milliseconds by kind, over the slices whose name is in `kinds`: wall time (`dur`) or processor time
 * (`tdur`, wall time where the trace has none). `kindOf` may rename a slice given the kinds open around it.
 */
/** The outermost task slices of a thread's slices, in order: a task's "RunTask" holds its "ThreadControllerImpl::RunTask". */
export const outermostTasks = (slices: readonly TraceEvent[]): TraceEvent[] => {
  const tasks: TraceEvent[] = [];
  for (const event of slices) {
    if (event.name !== "ThreadControllerImpl::RunTask" && event.name !== "RunTask") continue;
    const open = tasks.at(-1);
    if (open && event.ts < open.ts + open.dur!) continue;
    tasks.push(event);
  }
  return tasks;
};

export const selfTimeByKind = (
  slices: readonly TraceEvent[],
  kinds: ReadonlySet<string>,
  weight: "dur" | "tdur",
  kindOf: (event: TraceEvent, open: readonly string[]) => string = (event) => event.name,
): Map<string, number> => {
  const self = new Map<string, number>();
  const stack: Array<{ kind: string; end: number; children: number; time: number }> = [];
  const close = (until: number) => {
    while (stack.length > 0 && stack.at(-1)!.end <= until) {
      const done = stack.pop()!;
      self.set(done.kind, (self.get(done.kind) ?? 0) + (done.time - done.children) / 1000);
      if (stack.length > 0) stack.at(-1)!.children += done.time;
    }
  };
  for (const event of slices) {
    if (!kinds.has(event.name)) continue;
    close(event.ts);
    const time = weight === "tdur" ? (event.tdur ?? event.dur!) : event.dur!;
    stack.push({ kind: kindOf(event, stack.map((open) => open.kind)), end: event.ts + event.dur!, children: 0, time });
  }
  close(Number.POSITIVE_INFINITY);
  return self;
};
