// The desktop's in-app browser tabs on a private X display: the main page drives them through
// `window.desktopBridge.preview` and follows their `desktop:preview-state` events, while the pages come
// from a loopback HTTP server of the test. Each probe page writes what it sees into its title, which the
// state events carry back.
import { execFile } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdir, mkdtemp, readFile, rm, stat } from "node:fs/promises";
import { createServer as createHttpServer, type IncomingMessage, type Server } from "node:http";
import { createServer as createNetServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { capture, desktopBin, screenshotDir, startDesktop, startDisplay, type Desktop } from "./desktopHarness";

const run = promisify(execFile);
const delay = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));

interface TabState {
  canGoBack: boolean;
  canGoForward: boolean;
  colorScheme: string;
  controller: string;
  navStatus: { kind: string; url?: string; title?: string; code?: number; description?: string };
  pictureInPicture: boolean;
  tabId: string;
  updatedAt: string;
  webContentsId: number | null;
  zoomFactor: number;
}
interface PreviewEvent {
  tabId: string;
  state: TabState;
}

// What a probe page reports in its title, every 50 ms.
const probePage = `<!doctype html><html><head><title>probe</title></head><body>probe<script>
  let reply = "pending";
  const handlers = window.webkit && window.webkit.messageHandlers;
  if (handlers && handlers.kavriPreview) {
    handlers.kavriPreview.postMessage(JSON.stringify({ id: 1, cmd: "get_client_settings", args: {} }))
      .then((answer) => { reply = String(answer); }, (error) => { reply = "threw " + error; });
  } else reply = "no handler";
  const report = () => {
    document.title = JSON.stringify({
      w: innerWidth,
      cs: document.documentElement.style.colorScheme,
      bridge: typeof window.desktopBridge,
      cookie: document.cookie,
      reply,
    });
  };
  report();
  setInterval(report, 50);
</script></body></html>`;

const page = (title: string) => `<!doctype html><html><head><title>${title}</title></head><body>${title}</body></html>`;

let display = "";
let stopDisplay: () => Promise<void> = async () => {};
let server: Server;
let base = "";
let port = 0;
const cookiesSeen: Record<string, string | undefined> = {};
let desktop: Desktop;
let home = "";
const snapshots = join(screenshotDir, "preview");

beforeAll(async () => {
  desktopBin();
  ({ display, stop: stopDisplay } = await startDisplay());
  server = createHttpServer((request: IncomingMessage, response) => {
    const path = (request.url ?? "/").split("?")[0]!;
    cookiesSeen[path] = request.headers.cookie;
    const html = (body: string, headers: Record<string, string> = {}) => {
      response.writeHead(200, { "content-type": "text/html; charset=utf-8", "cache-control": "no-store", ...headers });
      response.end(body);
    };
    if (path === "/red") return html(`<!doctype html><html><body style="margin:0;background:#ff0000"></body></html>`);
    if (path === "/probe") return html(probePage);
    if (path === "/set-cookie") return html(page("cookie set"), { "set-cookie": "flavour=oat; Max-Age=3600; Path=/" });
    if (path.startsWith("/page/")) return html(page(path.slice("/page/".length)));
    response.writeHead(404).end();
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  port = (server.address() as { port: number }).port;
  base = `http://127.0.0.1:${port}`;
  await mkdir(snapshots, { recursive: true });
  home = await mkdtemp(join(tmpdir(), "kavri-desktop-preview-"));
  desktop = await startDesktop({
    display,
    home,
    env: { KAVRI_DESKTOP_PREVIEW_SNAPSHOTS: snapshots, XDG_DATA_HOME: join(home, "data") },
  });
  await desktop.execAsync(`
    const done = arguments[0];
    window.__previewEvents = [];
    Promise.resolve(window.desktopBridge.preview.onStateChange((tabId, state) => window.__previewEvents.push({ tabId, state })))
      .then(() => done());`);
}, 120_000);

afterAll(async () => {
  await desktop?.stop();
  if (home) await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  server?.close();
  await stopDisplay();
});

// A bridge method's outcome: {ok, value} or {ok: false, error} with the rejection's text.
const call = (method: string, ...args: unknown[]) =>
  desktop.execAsync<{ ok: boolean; value?: unknown; error?: string }>(
    `const done = arguments[arguments.length - 1];
     const [method, args] = [arguments[0], arguments[1]];
     Promise.resolve().then(() => window.desktopBridge.preview[method](...args))
       .then((value) => done({ ok: true, value: value ?? null }), (error) => done({ ok: false, error: String(error && error.message || error) }));`,
    method,
    args,
  );
const invoke = (command: string, args: Record<string, unknown>) =>
  desktop.execAsync<{ ok: boolean; value?: unknown; error?: string }>(
    `const done = arguments[arguments.length - 1];
     window.__KAVRI__.invoke(arguments[0], arguments[1])
       .then((value) => done({ ok: true, value: value ?? null }), (error) => done({ ok: false, error: String(error) }));`,
    command,
    args,
  );
const events = (tabId: string) =>
  desktop.exec<PreviewEvent[]>("return window.__previewEvents.filter((e) => e.tabId === arguments[0])", tabId);

// Waits for the tab's events to satisfy `check`; the events at that point.
const waitFor = async (tabId: string, what: string, check: (events: PreviewEvent[]) => boolean): Promise<PreviewEvent[]> => {
  for (const started = Date.now(); ; await delay(50)) {
    const seen = await events(tabId);
    if (check(seen)) return seen;
    if (Date.now() - started > 20_000) throw new Error(`${what}: ${JSON.stringify(seen.map((e) => e.state.navStatus))}`);
  }
};
const last = (seen: PreviewEvent[]) => seen.at(-1)!.state;
const loaded = (tabId: string, url: string, title?: string) =>
  waitFor(tabId, `${url} loaded`, (seen) => {
    const status = seen.at(-1)?.state.navStatus;
    return status?.kind === "Success" && status.url === url && (title === undefined || status.title === title);
  });
// Refreshes the tab and waits until its reload has started.
const reload = async (tabId: string) => {
  const loading = (seen: PreviewEvent[]) => seen.filter((e) => e.state.navStatus.kind === "Loading").length;
  const before = loading(await events(tabId));
  await call("refresh", tabId);
  await waitFor(tabId, "reloaded", (seen) => loading(seen) > before);
};
// The probe's latest report.
const probe = async (tabId: string, check: (report: Record<string, unknown>) => boolean) => {
  let report: Record<string, unknown> = {};
  await waitFor(tabId, "probe report", (seen) => {
    const title = last(seen).navStatus.title ?? "";
    if (!title.startsWith("{")) return false;
    report = JSON.parse(title) as Record<string, unknown>;
    return check(report);
  });
  return report;
};

// The X screen (the display's 1400 x 1000) as RGB rows, read straight from `import`; the box of the pixels of
// one colour (within a tolerance).
const screen = async () => {
  const { stdout } = await run("import", ["-display", display, "-window", "root", "-depth", "8", "rgb:-"], {
    encoding: "buffer",
    maxBuffer: 64 << 20,
  });
  return { width: 1400, height: 1000, rgb: stdout as Buffer };
};
const boxOf = (shot: { width: number; height: number; rgb: Buffer }, [r, g, b]: [number, number, number]) => {
  let box: { x: number; y: number; right: number; bottom: number } | null = null;
  for (let y = 0; y < shot.height; y++)
    for (let x = 0; x < shot.width; x++) {
      const at = (y * shot.width + x) * 3;
      if (Math.abs(shot.rgb[at]! - r) > 8 || Math.abs(shot.rgb[at + 1]! - g) > 8 || Math.abs(shot.rgb[at + 2]! - b) > 8) continue;
      if (!box) box = { x, y, right: x, bottom: y };
      box.x = Math.min(box.x, x);
      box.right = Math.max(box.right, x);
      box.y = Math.min(box.y, y);
      box.bottom = Math.max(box.bottom, y);
    }
  return box && { x: box.x, y: box.y, width: box.right - box.x + 1, height: box.bottom - box.y + 1 };
};

describe("preview tabs in kavri-desktop", () => {
  it("creates one record per tab id, reports it each time and closes it once", async () => {
    expect(await call("createTab", "t1")).toEqual({ ok: true, value: null });
    expect(await call("createTab", "t1")).toEqual({ ok: true, value: null });
    const seen = await waitFor("t1", "two creation events", (e) => e.length === 2);
    for (const event of seen) {
      const { updatedAt, ...rest } = event.state;
      expect(updatedAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
      expect(rest).toEqual({
        canGoBack: false,
        canGoForward: false,
        colorScheme: "system",
        controller: "none",
        navStatus: { kind: "Idle" },
        pictureInPicture: false,
        tabId: "t1",
        webContentsId: null,
        zoomFactor: 1,
      });
    }
    // The label shows in the snapshot the test build writes once the view is shown.
    await call("navigate", "t1", `${base}/page/one`);
    await loaded("t1", `${base}/page/one`, "one");
    await call("setBounds", "t1", { x: 0, y: 0, width: 50, height: 50 });
    await waitForFile(join(snapshots, "preview-1.png"));
    expect(await call("closeTab", "t1")).toEqual({ ok: true, value: null });
    const closed = await waitFor("t1", "closing state", (e) => e.at(-1)!.state.webContentsId === null && e.length > 3);
    expect(last(closed).navStatus).toEqual({ kind: "Idle" });
    const count = (await events("t1")).length;
    expect(await call("closeTab", "t1")).toEqual({ ok: true, value: null });
    expect(await call("closeTab", "unknown")).toEqual({ ok: true, value: null });
    await call("createTab", "t1");
    // The closes of a closed and an unknown tab said nothing: the next event is the new record's.
    const created = await waitFor("t1", "created again", (e) => e.length > count);
    expect(created[count]!.state).toMatchObject({ navStatus: { kind: "Idle" }, webContentsId: null });
    expect((await events("unknown")).length).toBe(0);
    await call("setBounds", "t1", { x: 0, y: 0, width: 50, height: 50 });
    await waitForFile(join(snapshots, "preview-2.png"));
    await call("closeTab", "t1");
  });

  it("follows navigations and history moves and refuses addresses that do not parse", async () => {
    await call("createTab", "h");
    const at = (name: string) => `${base}/page/${name}`;
    for (const name of ["A", "B", "C"]) {
      expect(await call("navigate", "h", at(name))).toEqual({ ok: true, value: null });
      await loaded("h", at(name), name);
    }
    expect(last(await events("h"))).toMatchObject({ canGoBack: true, canGoForward: false });
    await call("goBack", "h");
    await loaded("h", at("B"), "B");
    await call("goBack", "h");
    await loaded("h", at("A"), "A");
    expect(last(await events("h"))).toMatchObject({ canGoBack: false, canGoForward: true });
    await call("navigate", "h", at("D"));
    await loaded("h", at("D"), "D");
    expect(last(await events("h"))).toMatchObject({ canGoBack: true, canGoForward: false });
    // The history is A, D: one step back is its start.
    await call("goBack", "h");
    await loaded("h", at("A"), "A");
    expect(last(await events("h"))).toMatchObject({ canGoBack: false, canGoForward: true });

    // The page events speak the address as serialised; the command's own report keeps the caller's text.
    const sent = (await events("h")).length;
    await call("navigate", "h", `http://127.1:${port}`);
    const after = (await waitFor("h", "serialised address", (e) => e.at(-1)!.state.navStatus.url === `${base}/`)).slice(sent);
    expect(after[0]!.state.navStatus).toEqual({ kind: "Loading", title: "", url: `http://127.1:${port}` });
    expect(after.slice(1).every((e) => e.state.navStatus.url === `${base}/`)).toBe(true);

    await loaded("h", `${base}/`);
    const before = (await events("h")).length;
    const refused: Array<[string, string]> = [
      ["/a", "relative URL without a base"],
      ["http://", "empty host"],
      ["http://h:70000/", "invalid port number"],
      ["http://999.1.1.1/", "invalid IPv4 address"],
      ["http://a b/", "invalid domain character"],
    ];
    for (const [url, message] of refused) expect(await call("navigate", "h", url)).toEqual({ ok: false, error: message });
    // Nothing of the refused addresses reached the record: whatever came since is the loaded page's.
    for (const event of (await events("h")).slice(before)) expect(event.state.navStatus).toMatchObject({ kind: "Success", url: `${base}/` });
    await call("closeTab", "h");
  });

  // Each placement waits for the screen to show it: slower than the other cases on a busy machine.
  it("places the view exactly where the bounds say, hides it on null and knows no unknown tab", { timeout: 150_000 }, async () => {
    // A blue marker at a known place of the main page tells where the page's origin is on the screen.
    await desktop.exec(`
      const marker = document.createElement("div");
      marker.id = "origin-marker";
      marker.style.cssText = "position:fixed;left:600px;top:400px;width:20px;height:20px;background:#0000ff;z-index:2147483647";
      document.body.appendChild(marker);
      return null;`);
    await call("createTab", "b");
    await call("navigate", "b", `${base}/red`);
    await loaded("b", `${base}/red`);
    type Box = { x: number; y: number; width: number; height: number } | null;
    // The red page's box relative to the main page's origin, once the screen shows what is expected (a new
    // view's first frames take a moment), else what it shows when the wait ends.
    // `zoom`: the main page's own zoom, which makes each of its CSS pixels that many screen pixels.
    const placed = async (bounds: unknown, name: string, expected: Box, zoom = 1): Promise<Box> => {
      expect(await call("setBounds", "b", bounds)).toEqual({ ok: true, value: null });
      let seen: Box = null;
      for (const started = Date.now(); Date.now() - started < 15_000; await delay(100)) {
        const shot = await screen();
        const marker = boxOf(shot, [0, 0, 255])!;
        const red = boxOf(shot, [255, 0, 0]);
        const origin = { x: marker.x - Math.round(600 * zoom), y: marker.y - Math.round(400 * zoom) };
        seen = red && { x: red.x - origin.x, y: red.y - origin.y, width: red.width, height: red.height };
        if (JSON.stringify(seen) === JSON.stringify(expected)) break;
      }
      await capture(display, name);
      return seen;
    };
    const cases: Array<[unknown, string, Box]> = [
      [{ x: 100, y: 80, width: 300, height: 200 }, "preview-bounds", { x: 100, y: 80, width: 300, height: 200 }],
      [{ x: 30, y: 40, width: 0, height: -3 }, "preview-bounds-tiny", { x: 30, y: 40, width: 1, height: 1 }],
      [5, "preview-bounds-number", { x: 0, y: 0, width: 1, height: 1 }],
      [null, "preview-bounds-hidden", null],
    ];
    for (const [bounds, name, expected] of cases) expect(await placed(bounds, name, expected)).toEqual(expected);
    // A zoomed main page (two steps, 125 %): the bounds grow with it.
    await invoke("zoom", { delta: 1 });
    await invoke("zoom", { delta: 1 });
    const zoomed = { x: 125, y: 100, width: 375, height: 250 };
    expect(await placed({ x: 100, y: 80, width: 300, height: 200 }, "preview-bounds-zoomed", zoomed, 1.25)).toEqual(zoomed);
    await invoke("zoom", { delta: 0 });
    await call("setBounds", "b", null);

    expect(await call("setBounds", "nope", { x: 0, y: 0, width: 10, height: 10 })).toEqual({ ok: false, error: "unknown preview tab" });
    expect(await call("setBounds", "nope", null)).toEqual({ ok: true, value: null });
    // A tab placed before it was navigated gets a blank page, which is no page of the tab: the tab stays empty until
    // a page is opened, and that first page has nothing to go back to.
    await call("createTab", "blank");
    await call("setBounds", "blank", { x: 0, y: 0, width: 10, height: 10 });
    await call("navigate", "blank", `${base}/page/one`);
    const opened = await loaded("blank", `${base}/page/one`, "one");
    expect(opened.map((e) => e.state.navStatus.url)).not.toContain("about:blank");
    expect(last(opened).canGoBack).toBe(false);
    await call("closeTab", "blank");
    await call("closeTab", "b");
    await desktop.exec(`document.getElementById("origin-marker").remove(); return null;`);
  });

  it("zooms by the interface's scale alone and forces colour schemes across reloads", async () => {
    await call("createTab", "z");
    await call("navigate", "z", `${base}/probe`);
    await call("setBounds", "z", { x: 0, y: 0, width: 400, height: 300, scale: 2 });
    await probe("z", (r) => r["w"] === 200);
    for (const [method, factor] of [["zoomIn", 1.1], ["zoomIn", 1.25], ["zoomOut", 1.1], ["resetZoom", 1]] as const) {
      await call(method, "z");
      await waitFor("z", `zoom ${factor}`, (e) => e.at(-1)!.state.zoomFactor === factor);
      await delay(150);
      expect((await probe("z", () => true))["w"]).toBe(200);
    }

    expect(await call("setColorScheme", "z", "Dark")).toEqual({ ok: true, value: null });
    await waitFor("z", "Dark is system", (e) => e.at(-1)!.state.colorScheme === "system");
    await probe("z", (r) => r["cs"] === "");
    await call("setColorScheme", "z", "dark");
    await waitFor("z", "dark", (e) => e.at(-1)!.state.colorScheme === "dark");
    await probe("z", (r) => r["cs"] === "dark");
    await reload("z");
    await loaded("z", `${base}/probe`);
    await probe("z", (r) => r["cs"] === "dark");

    expect(await invoke("preview_set_controller", { tabId: "z", controller: "Agent" })).toEqual({ ok: true, value: null });
    await waitFor("z", "controller none", (e) => e.at(-1)!.state.controller === "none");
    await invoke("preview_set_controller", { tabId: "z", controller: "agent" });
    await waitFor("z", "controller agent", (e) => e.at(-1)!.state.controller === "agent");
    expect(await call("getPreviewConfig")).toEqual({
      ok: true,
      value: { partition: "persist:kavricode-preview", preloadUrl: null, webPreferences: "" },
    });
    await call("closeTab", "z");
  });

  it("reports a refused connection as a failure, keeps cookies apart and cleared, and gives pages no bridge", async () => {
    const closedPort = await new Promise<number>((resolve) => {
      const probeServer = createNetServer();
      probeServer.listen(0, "127.0.0.1", () => {
        const { port: free } = probeServer.address() as { port: number };
        probeServer.close(() => resolve(free));
      });
    });
    await call("createTab", "f");
    await call("navigate", "f", `http://127.0.0.1:${closedPort}/`);
    const failed = await waitFor("f", "load failed", (e) => e.at(-1)!.state.navStatus.kind === "LoadFailed");
    expect(last(failed).navStatus).toMatchObject({ kind: "LoadFailed", code: -102, description: "ERR_CONNECTION_REFUSED" });
    await delay(500);
    expect((await events("f")).some((e) => e.state.navStatus.kind === "Success")).toBe(false);
    expect(last(await events("f")).navStatus.kind).toBe("LoadFailed");

    await call("navigate", "f", `${base}/set-cookie`);
    await loaded("f", `${base}/set-cookie`, "cookie set");
    await call("navigate", "f", `${base}/probe`);
    const before = await probe("f", (r) => r["reply"] !== "pending");
    expect(before).toMatchObject({ cookie: "flavour=oat", bridge: "undefined" });
    expect(JSON.parse(String(before["reply"]))).toEqual({ ok: false, error: "Command get_client_settings not allowed by ACL" });
    expect(cookiesSeen["/probe"]).toBe("flavour=oat");
    // The preview store is its own folder under the user's data folder, not the main window's.
    expect((await stat(join(home, "data/dev.kavricode.desktop/preview-partition/cookies.sqlite"))).isFile()).toBe(true);

    // The main page's requests to the same server carry no preview cookie.
    await desktop.execAsync(
      `const done = arguments[arguments.length - 1];
       fetch(arguments[0] + "/main-probe", { credentials: "include", mode: "no-cors" }).then(() => done(), () => done());`,
      base,
    );
    expect(cookiesSeen["/main-probe"]).toBeUndefined();

    expect(await call("clearCookies")).toEqual({ ok: true, value: null });
    // The open page reads no cookie as soon as the store is cleared: the request checked is the reload's own.
    await reload("f");
    await loaded("f", `${base}/probe`);
    await probe("f", (r) => r["cookie"] === "" && r["reply"] !== "pending");
    expect(cookiesSeen["/probe"]).toBeUndefined();
    await call("closeTab", "f");
  });
});

async function waitForFile(path: string): Promise<void> {
  for (const started = Date.now(); !existsSync(path); await delay(50))
    if (Date.now() - started > 20_000) throw new Error(`${path} never appeared`);
  await readFile(path);
}
