// Where the first screen's time goes, for the first-screen benchmark's trace switch: a chromium trace of one open
// plus what the page itself notes (the socket's frames, fetches, the sidebar's first rows), printed as one timeline
// from the navigation's start: the network waterfall of the build's files, the main thread's tasks with the work
// inside them, and the moments the socket opened, its first frames arrived and the first rows were in the document.
import type { TraceEvent } from "./chromeTrace.ts";
import { startTrace, type BarePage, type DevToolsConnection } from "./terminalStreamBrowser.ts";


// Runs in the page before its scripts: notes the socket's life, each fetch and when the sidebar's first rows exist.
export function noteFirstScreenMoments(): void {
  const notes: Array<{ at: number; what: string }> = [];
  (window as unknown as { firstScreenNotes: typeof notes }).firstScreenNotes = notes;
  const note = (what: string) => notes.push({ at: performance.now(), what });
  const NativeSocket = window.WebSocket;
  window.WebSocket = class extends NativeSocket {
    constructor(url: string | URL, protocols?: string | string[]) {
      super(url, protocols);
      const name = String(url).replace(/\?.*/, "");
      note(`socket created ${name}`);
      this.addEventListener("open", () => note("socket open"));
      let count = 0;
      let sent = 0;
      const send = this.send.bind(this);
      this.send = (data) => {
        sent += 1;
        if (sent <= 12) note(`socket sent #${sent} ${typeof data === "string" ? data.slice(0, 80) : "(binary)"}`);
        send(data);
      };
      this.addEventListener("message", (event: MessageEvent) => {
        count += 1;
        const size = typeof event.data === "string" ? event.data.length : (event.data as Blob).size ?? 0;
        if (count <= 12 || size > 50_000) note(`socket message #${count} ${size} bytes ${typeof event.data === "string" ? event.data.slice(0, 60) : ""}`);
      });
    }
  } as typeof WebSocket;
  const nativeFetch = window.fetch.bind(window);
  window.fetch = async (input, init) => {
    const url = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
    note(`fetch start ${url}`);
    const response = await nativeFetch(input, init);
    note(`fetch answered ${response.status} ${url}`);
    return response;
  };
  const openDatabase = indexedDB.open.bind(indexedDB);
  indexedDB.open = (name: string, version?: number) => {
    note(`indexedDB open ${name}`);
    const request = openDatabase(name, version);
    request.addEventListener("success", () => note(`indexedDB opened ${name}`));
    return request;
  };
  const seen = new Set<string>();
  const look = () => {
    for (const [what, selector] of [
      ["boot shell gone", "#root:not(:has(#boot-shell))"],
      ["project list in the document", "[data-testid=project-list]"],
      ["first thread row in the document", "[data-testid=project-list] [data-thread-key]"],
    ] as const) {
      if (!seen.has(what) && document.querySelector(selector)) {
        seen.add(what);
        note(what);
      }
    }
  };
  new MutationObserver(look).observe(document, { childList: true, subtree: true });
}

const TOP_WORK = new Set(["EvaluateScript", "v8.compileModule", "v8.evaluateModule", "v8.compile", "FunctionCall", "TimerFire", "FireAnimationFrame", "RunMicrotasks", "EventDispatch", "ParseHTML", "UpdateLayoutTree", "Layout", "Paint", "PrePaint", "MajorGC", "MinorGC", "V8.GCScavenger", "v8.produceModuleCache", "v8.produceCache"]);

const file = (url: string | undefined) => (url ? url.replace(/^.*\//, "").replace(/\?.*$/, "") : "");

/** Traces the browser (a bare connection to it) while `page` opens `appUrl`; the function returned prints the open. */
export const startFirstScreenTrace = async (browser: DevToolsConnection, page: BarePage, appUrl: string) => {
  const stopTracing = await startTrace(browser, ["devtools.timeline", "disabled-by-default-devtools.timeline", "v8", "blink", "blink.user_timing", "loading", "netlog", "disabled-by-default-v8.compile"]);
  const origin = new URL(appUrl).origin;
  return async (label: string, titleAt: number) => {
    const buffer = await stopTracing();
    const events = (JSON.parse(buffer.toString("utf8")) as { traceEvents: TraceEvent[] }).traceEvents;
    // the page's own navigation (the browser's built-in pages load in the same trace)
    const navigation = events
      .filter((event) => event.name === "navigationStart" && (event.args?.data as { documentLoaderURL?: string } | undefined)?.documentLoaderURL?.startsWith(origin))
      .at(-1);
    const main = events.filter((event) => event.ph === "M" && event.args?.name === "CrRendererMain" && event.pid === navigation?.pid);
    const zero = navigation?.ts ?? 0;
    const rel = (ts: number) => ((ts - zero) / 1000).toFixed(0).padStart(5);
    const lines: Array<{ at: number; text: string }> = [];
    // The network: each request's send, response and finish.
    const sent = new Map<string, { url: string; ts: number; response?: number; finish?: number; bytes?: number }>();
    for (const event of events) {
      const data = event.args?.data as { requestId?: string; url?: string; encodedDataLength?: number; fromCache?: boolean } | undefined;
      if (!data?.requestId) continue;
      if (event.name === "ResourceSendRequest") sent.set(data.requestId, { url: data.url ?? "", ts: event.ts });
      const entry = sent.get(data.requestId);
      if (!entry) continue;
      if (event.name === "ResourceReceiveResponse") entry.response = event.ts;
      if (event.name === "ResourceFinish") {
        entry.finish = event.ts;
        if (data.encodedDataLength !== undefined) entry.bytes = data.encodedDataLength;
      }
    }
    for (const request of [...sent.values()].filter((entry) => entry.url.startsWith("http://127.0.0.1") || entry.url.startsWith("ws://127.0.0.1"))) {
      const name = file(request.url) || request.url;
      lines.push({
        at: request.ts,
        text: `net  ${name}: sent ${rel(request.ts)}, response ${request.response ? rel(request.response) : "    -"}, done ${request.finish ? rel(request.finish) : "    -"} (${((request.bytes ?? 0) / 1024).toFixed(0)} KiB)`,
      });
    }
    // The main thread's processor time until the title: what a loaded machine moves least.
    const beforeTitle = new Map<string, number>();
    // The main thread's tasks of a millisecond or more, with the work inside them.
    for (const thread of main) {
      const onMain = events.filter((event) => event.pid === thread.pid && event.tid === thread.tid && event.ph === "X" && event.dur !== undefined).sort((a, b) => a.ts - b.ts);
      for (const task of onMain.filter((event) => event.name === "RunTask" && event.ts >= zero && event.ts < zero + titleAt * 1000)) {
        const cpu = (task.tdur ?? task.dur!) / 1000;
        beforeTitle.set("all tasks", (beforeTitle.get("all tasks") ?? 0) + cpu);
        const evaluation = onMain.find((event) => event.name === "v8.evaluateModule" && event.ts >= task.ts && event.ts < task.ts + task.dur!);
        if (evaluation) beforeTitle.set("tasks evaluating a module", (beforeTitle.get("tasks evaluating a module") ?? 0) + cpu);
        if (cpu >= 50) beforeTitle.set("tasks of 50 ms or more", (beforeTitle.get("tasks of 50 ms or more") ?? 0) + cpu);
      }
      for (const task of onMain.filter((event) => event.name === "RunTask" && event.dur! >= 2_000 && event.ts >= zero)) {
        const end = task.ts + task.dur!;
        const inside = new Map<string, number>();
        let coveredUntil = task.ts;
        for (const event of onMain) {
          if (event === task || event.ts < task.ts || event.ts >= end || event.ts < coveredUntil || !TOP_WORK.has(event.name)) continue;
          const what = `${event.name}${event.args?.data?.url ? ` ${file(event.args.data.url)}` : event.args?.data?.functionName ? ` ${event.args.data.functionName}` : ""}`;
          inside.set(what, (inside.get(what) ?? 0) + event.dur! / 1000);
          coveredUntil = event.ts + event.dur!;
        }
        const parts = [...inside].filter(([, ms]) => ms >= 0.5).sort((a, b) => b[1] - a[1]).slice(0, 5).map(([name, ms]) => `${name} ${ms.toFixed(1)}`).join(", ");
        lines.push({ at: task.ts, text: `task ${rel(task.ts)}..${rel(end)} ${(task.dur! / 1000).toFixed(1)} ms (processor ${((task.tdur ?? task.dur!) / 1000).toFixed(1)}): ${parts}` });
      }
    }
    // The page's own notes are on its clock, whose zero is the navigation's start.
    const notes = await page.evaluate<Array<{ at: number; what: string }>>("window.firstScreenNotes ?? []");
    for (const note of notes) lines.push({ at: zero + note.at * 1000, text: `page ${note.what}` });
    lines.push({ at: zero + titleAt * 1000, text: "page FIRST PROJECT TITLE FRAME" });
    lines.sort((a, b) => a.at - b.at);
    console.log(`trace of ${label} (ms from the navigation's start):\n${lines.map((line) => `  ${rel(line.at)} ${line.text}`).join("\n")}`);
    console.log(`${label}: main-thread processor time before the title (ms): ${[...beforeTitle].map(([what, ms]) => `${what} ${ms.toFixed(0)}`).join(", ")}`);
  };
};
