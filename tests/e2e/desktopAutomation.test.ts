// Agent automation in the real pages of `kavri-desktop`'s preview tabs on a private X display: the main page
// calls `window.desktopBridge.preview.automation` (what the interface's automation host calls), the pages
// come from a loopback server of the test and record what reached them.
import { mkdtemp, rm } from "node:fs/promises";
import { createServer as createHttpServer, type Server } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { desktopBin, desktopWebProcesses, startDesktop, startDisplay, type Desktop } from "./desktopHarness";

const delay = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));

const fixture = `<!doctype html><html><head><title>auto</title></head><body>
<button id="save" onclick="clicked('save')">Save</button>
<button id="save-all" onclick="clicked('save-all')">Save all</button>
<button id="send" onclick="clicked('send')">Send message</button>
<div id="pair"><button onclick="clicked('first')">one</button><button onclick="clicked('second')">two</button></div>
<input id="field" value="ab">
<div id="plain">plain</div>
<label for="named">Your name</label><input id="named" placeholder="Type here">
<span style="display:none" class="ghost">hidden words</span>
<form id="form" onsubmit="event.preventDefault(); window.__submitted = (window.__submitted || 0) + 1"><input id="inform" name="q"></form>
<script>
  window.__clicks = [];
  window.__inputs = [];
  function clicked(name) { window.__clicks.push(name); }
  document.getElementById("field").addEventListener("input", (e) => window.__inputs.push(e.data));
</script><div style="height:3000px"></div></body></html>`;
const many = `<!doctype html><html><head><title>many</title></head><body>${"<button>b</button>".repeat(250)}</body></html>`;

let display = "";
let stopDisplay: () => Promise<void> = async () => {};
let server: Server;
let base = "";
let desktop: Desktop;
let home = "";

beforeAll(async () => {
  desktopBin();
  ({ display, stop: stopDisplay } = await startDisplay());
  server = createHttpServer((request, response) => {
    const path = (request.url ?? "/").split("?")[0]!;
    const body = path === "/auto" ? fixture : path === "/many" ? many : null;
    if (!body) return void response.writeHead(404).end();
    response.writeHead(200, { "content-type": "text/html; charset=utf-8", "cache-control": "no-store" });
    response.end(body);
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  base = `http://127.0.0.1:${(server.address() as { port: number }).port}`;
  home = await mkdtemp(join(tmpdir(), "kavri-desktop-automation-"));
  desktop = await startDesktop({ display, home, env: { XDG_DATA_HOME: join(home, "data") } });
  await desktop.execAsync(`
    const done = arguments[0];
    window.__states = [];
    window.__pointers = [];
    Promise.all([
      window.desktopBridge.preview.onStateChange((tabId, state) => window.__states.push({ tabId, state })),
      window.desktopBridge.preview.onPointerEvent((payload) => window.__pointers.push(payload)),
    ]).then(() => done());`);
}, 120_000);

afterAll(async () => {
  await desktop?.stop();
  server?.close();
  if (home) await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  await stopDisplay();
});

type Outcome = { ok: boolean; value?: unknown; error?: unknown; ms: number };
// The web processes the desktop has started (WebKit runs each page's in one of its own).
const webProcesses = () => desktopWebProcesses(desktop);
// One bridge call in the main page: its value or its rejection value as the page gets it, and how long it took.
const bridge = (path: string, ...args: unknown[]) =>
  desktop.execAsync<Outcome>(
    `const done = arguments[arguments.length - 1];
     const [path, args] = [arguments[0], arguments[1]];
     const method = path.split(".").reduce((at, key) => at[key], window.desktopBridge.preview);
     const started = performance.now();
     Promise.resolve().then(() => method(...args))
       .then((value) => done({ ok: true, value: value ?? null, ms: performance.now() - started }),
             (error) => done({ ok: false, error, ms: performance.now() - started }));`,
    path,
    args,
  );
const automate = (operation: string, tabId: string, input?: unknown) =>
  bridge(`automation.${operation}`, tabId, ...(input === undefined ? [] : [input]));
const raw = (tabId: string, operation: string, input: unknown) =>
  desktop.execAsync<Outcome>(
    `const done = arguments[arguments.length - 1];
     window.__KAVRI__.invoke("preview_automation", { tabId: arguments[0], operation: arguments[1], input: arguments[2] })
       .then((value) => done({ ok: true, value, ms: 0 }), (error) => done({ ok: false, error, ms: 0 }));`,
    tabId,
    operation,
    input,
  );
const inPage = async (tabId: string, expression: string) => {
  const outcome = await automate("evaluate", tabId, { expression });
  expect(outcome.ok).toBe(true);
  return outcome.value;
};
const open = async (tabId: string, path: string) => {
  await bridge("createTab", tabId);
  await bridge("navigate", tabId, `${base}${path}`);
  await loaded(tabId, path);
};
const loaded = async (tabId: string, path: string) => {
  for (const started = Date.now(); ; await delay(50)) {
    const states = await desktop.exec<Array<{ state: { navStatus: { kind: string; url?: string } } }>>(
      "return window.__states.filter((s) => s.tabId === arguments[0])",
      tabId,
    );
    const status = states.at(-1)?.state.navStatus;
    if (status?.kind === "Success" && status.url === `${base}${path}`) return;
    if (Date.now() - started > 20_000) throw new Error(`${path} never loaded: ${JSON.stringify(states.at(-1))}`);
  }
};

describe("agent automation in preview pages", () => {
  it("answers the desktop's refusals without asking a page", async () => {
    expect((await automate("status", "t9")).error).toEqual({ _tag: "PreviewAutomationTabNotFoundError", message: "Unknown preview tab t9." });
    await bridge("createTab", "empty");
    expect((await automate("click", "empty", { x: 1, y: 1 })).error).toEqual({
      _tag: "PreviewAutomationTabNotFoundError",
      message: "Preview tab empty has no page yet.",
    });
    const status = await automate("status", "empty");
    expect(status.value).toEqual({ available: false, loading: false, tabId: "empty", title: null, url: null, visible: false });
    expect((await raw("empty", "open", {})).error).toEqual({
      _tag: "PreviewAutomationUnsupportedClientError",
      message: "Unsupported preview operation open.",
    });
    expect((await raw("empty", "pickElement", {})).error).toEqual({
      _tag: "PreviewAutomationUnsupportedClientError",
      message: "The element picker is not available in the WebKitGTK preview yet.",
    });
    await bridge("closeTab", "empty");
  });

  it("evaluates, limits results to 64 KB and gives up on a busy page", async () => {
    await open("e", "/auto");
    expect((await automate("status", "e")).value).toMatchObject({ available: true, url: `${base}/auto`, title: "auto", loading: false });
    expect(await inPage("e", `"x".repeat(65534)`)).toHaveLength(65534);
    expect((await automate("evaluate", "e", { expression: `"x".repeat(65535)` })).error).toEqual({
      _tag: "PreviewAutomationResultTooLargeError",
      message: "The result exceeds 64 KB.",
      detail: { maximumBytes: 65536 },
    });
    expect(await inPage("e", "undefined")).toBeNull();
    expect(await inPage("e", "(function f(a) { return a; })")).toBe("function f(a) { return a; }");
    expect(await inPage("e", "Promise.resolve({ n: 2 })")).toEqual({ n: 2 });
    const busy = await automate("evaluate", "e", {
      expression: "(() => { const end = Date.now() + 2050; while (Date.now() < end); return 1; })()",
      timeoutMs: 50,
    });
    expect(busy.error).toEqual({ _tag: "PreviewAutomationTimeoutError", message: "The page did not answer within 100ms." });
    expect(busy.ms).toBeGreaterThanOrEqual(550);
    expect(busy.ms).toBeLessThan(2000);
    // The busy page's late answer finds nothing; the next call is answered normally.
    await delay(1600);
    expect(await inPage("e", "1 + 1")).toBe(2);
    // A page too busy to answer its status: the desktop answers from its own facts after 3.5 s.
    const silent = await desktop.execAsync<{ value: Record<string, unknown>; ms: number }>(`
      const done = arguments[0];
      const a = window.desktopBridge.preview.automation;
      a.evaluate("e", { expression: "(() => { const end = Date.now() + 6000; while (Date.now() < end); })()", timeoutMs: 100 }).catch(() => null);
      setTimeout(() => {
        const started = performance.now();
        a.status("e").then((value) => done({ value, ms: performance.now() - started }), (error) => done({ value: error, ms: -1 }));
      }, 200);`);
    expect(silent.value).toEqual({ available: true, loading: false, tabId: "e", title: "auto", url: `${base}/auto`, visible: false });
    expect(silent.ms).toBeGreaterThanOrEqual(3400);
    expect(silent.ms).toBeLessThan(5500);  // the page is busy for 5.8 s more
    await delay(2700);
    await bridge("closeTab", "e");
  });

  it("clicks by locator, reports the point and marks the tab as agent-driven", async () => {
    await open("c", "/auto");
    const clicks = () => inPage("c", "window.__clicks.slice()");
    expect(await automate("click", "c", { locator: 'text="Save"' })).toMatchObject({ ok: true, value: {} });
    expect(await clicks()).toEqual(["save"]);
    const pointers = await desktop.exec<Array<Record<string, unknown>>>("return window.__pointers");
    expect(pointers).toHaveLength(1);
    expect(pointers[0]).toMatchObject({ phase: "click", sequence: 1, tabId: "c" });
    expect(typeof pointers[0]!["x"]).toBe("number");
    expect(pointers[0]!["createdAt"]).toMatch(/Z$/);
    await bridge("resetZoom", "c");
    const last = await desktop.exec<{ state: { controller: string } }>("return window.__states.filter((s) => s.tabId === 'c').at(-1)");
    expect(last.state.controller).toBe("agent");

    await automate("click", "c", { locator: "text=save >> nth=1" });
    await automate("click", "c", { locator: 'role=button[name="Send"]' });
    await automate("click", "c", { locator: "#pair button >> nth=-1" });
    expect(await clicks()).toEqual(["save", "save-all", "send", "second"]);
    expect((await automate("click", "c", { locator: 'role=button[name="Send"][exact="true"]' })).error).toEqual({
      _tag: "PreviewAutomationTabNotFoundError",
      message: 'No element matches "role=button[name=\\"Send\\"][exact=\\"true\\"]"',
      detail: { selectorKind: "locator" },
    });
    expect((await automate("click", "c", { locator: "#pair button >> nth=5" })).error).toEqual({
      _tag: "PreviewAutomationTabNotFoundError",
      message: 'No element matches "#pair button >> nth=5"',
      detail: { selectorKind: "locator" },
    });
    expect((await automate("click", "c", { locator: "role=button[" })).error).toEqual({
      _tag: "PreviewAutomationInvalidSelectorError",
      message: "Malformed role locator: button[",
    });
    expect((await automate("click", "c", { selector: "a[" })).error).toEqual({
      _tag: "PreviewAutomationInvalidSelectorError",
      message: "Invalid selector: a[",
      detail: { selectorKind: "selector", selectorLength: 2 },
    });
    expect((await desktop.exec<unknown[]>("return window.__pointers")).map((p: any) => p.sequence)).toEqual([1, 2, 3, 4]);
    // A point off the page's viewport is no click: the page says so, and nothing of the page is clicked.
    const [width, height] = (await inPage("c", "[innerWidth, innerHeight]")) as number[];
    expect((await automate("click", "c", { x: 5000, y: 5000 })).error).toEqual({
      _tag: "PreviewAutomationExecutionError",
      message: `The point (5000, 5000) is outside the page's viewport of ${width} x ${height} CSS pixels.`,
    });
    expect((await automate("click", "c", { x: -1, y: 10 })).ok).toBe(false);
    expect(await clicks()).toEqual(["save", "save-all", "send", "second"]);
    expect((await desktop.exec<unknown[]>("return window.__pointers")).length).toBe(4);
    await bridge("closeTab", "c");
  });

  it("fails the calls waiting on a page whose web process ended, and loads the page again", async () => {
    await open("g", "/auto");
    const before = new Set(await webProcesses());
    await bridge("createTab", "g2");
    await bridge("navigate", "g2", `${base}/auto?second`);
    await loaded("g2", "/auto?second");
    // The page's own web process: the one that came up for it.
    const fresh = (await webProcesses()).filter((pid) => !before.has(pid));
    expect(fresh).toHaveLength(1);
    const waiting = automate("waitFor", "g2", { text: "never on this page", timeoutMs: 20000 });
    await delay(300);
    process.kill(fresh[0]!, "SIGKILL");
    const gone = await waiting;
    expect(gone.error).toEqual({ _tag: "PreviewAutomationControlInterruptedError", message: "The page went away while the operation ran." });
    expect(gone.ms).toBeLessThan(10000);
    // The other tab's page is untouched, and the killed one comes back by itself.
    expect(await inPage("g", "1 + 2")).toBe(3);
    for (const started = Date.now(); ; await delay(100)) {
      const answer = await automate("evaluate", "g2", { expression: "location.search", timeoutMs: 500 });
      if (answer.ok && answer.value === "?second") break;
      if (Date.now() - started > 20_000) throw new Error(`the page never came back: ${JSON.stringify(answer)}`);
    }
    await bridge("closeTab", "g");
    await bridge("closeTab", "g2");
  });

  it("resolves every kind of locator and scrolls", async () => {
    await open("l", "/auto");
    // A locator that resolves lets waitFor answer at once; one that does not makes it time out.
    const cases: Array<[Record<string, unknown>, boolean]> = [
      [{ locator: 'xpath=//button[@id="send"]' }, true],
      [{ locator: "id=field" }, true],
      [{ locator: "id=nothing" }, false],
      [{ locator: "placeholder=TYPE" }, true],
      [{ locator: 'label="your name"' }, true],
      [{ locator: "label=surname" }, false],
      [{ locator: "css=#pair > button >> nth=1" }, true],
      [{ locator: "#pair >> text=two" }, true],
      [{ locator: "#pair >> text=Save" }, false],
      [{ locator: "role=textbox" }, true],
      [{ locator: "role=link" }, false],
      [{ locator: "text=hidden words" }, false],  // text= matches only visible elements
      [{ selector: ".ghost" }, true],  // waitFor counts a hidden match
      [{ locator: "  " }, false],  // an empty specification matches nothing
    ];
    for (const [input, matches] of cases) {
      const outcome = await automate("waitFor", "l", { ...input, timeoutMs: 100 });
      expect([input, outcome.ok]).toEqual([input, matches]);
    }
    await automate("scroll", "l", { deltaY: 400 });
    expect(await inPage("l", "window.scrollY")).toBe(400);
    await automate("scroll", "l", { deltaY: -150 });
    expect(await inPage("l", "window.scrollY")).toBe(250);
    await bridge("closeTab", "l");
  });

  it("types, presses, waits and takes snapshots", async () => {
    await open("k", "/auto");
    expect(await automate("type", "k", { selector: "#field", text: "c", clear: false })).toMatchObject({ ok: true, value: {} });
    expect(await inPage("k", "[document.getElementById('field').value, window.__inputs]")).toEqual(["abc", ["abc"]]);
    expect((await automate("type", "k", { selector: "#plain", text: "x" })).error).toEqual({
      _tag: "PreviewAutomationTargetNotEditableError",
      message: "The target is not an editable element.",
      detail: { selectorKind: "selector" },
    });
    await automate("press", "k", { key: "a", modifiers: ["Control"] });
    expect(await inPage("k", "document.getElementById('field').value")).toBe("abc");
    await automate("type", "k", { selector: "#inform", text: "query" });
    await automate("press", "k", { key: "Enter" });
    expect(await inPage("k", "window.__submitted")).toBe(1);
    const waited = await automate("waitFor", "k", { text: "never there", timeoutMs: 20 });
    expect(waited.error).toEqual({ _tag: "PreviewAutomationTimeoutError", message: "Conditions did not match before the timeout." });
    expect(waited.ms).toBeGreaterThanOrEqual(100);
    expect((await automate("waitFor", "k", { locator: "text=Save all", urlIncludes: "/auto" })).value).toEqual({});

    const snapshot = (await automate("snapshot", "k")).value as Record<string, unknown>;
    expect(snapshot).toMatchObject({ accessibilityTree: null, consoleEntries: [], networkEntries: [], actionTimeline: [], title: "auto" });
    expect(snapshot).not.toHaveProperty("screenshot");
    expect((snapshot["interactiveElements"] as unknown[])[0]).toMatchObject({ tag: "button", role: null, name: "Save", selector: "#save" });
    await bridge("navigate", "k", `${base}/many`);
    await loaded("k", "/many");
    const crowded = (await automate("snapshot", "k")).value as { title: string; interactiveElements: unknown[] };
    expect(crowded.title).toBe("many");
    expect(crowded.interactiveElements).toHaveLength(200);
    await bridge("closeTab", "k");
  });
});
