import type { DesktopPreviewBridge, DesktopPreviewNavStatus, DesktopPreviewTabState, PreviewAutomationRequest, PreviewListResult, PreviewSessionSnapshot, PreviewViewportSetting } from "@kavri/contracts";
import { describe, expect, it } from "vitest";
import { serializePreviewAutomationHostError, PreviewAutomationOperationError } from "./previewAutomationErrors.logic.ts";
import type { ViewportMeasurement } from "./previewAutomationHost.logic.ts";
import { createPreviewAutomationRequestHandler, type PreviewAutomationHostDeps } from "./previewAutomationRequests.ts";
import { applyPreviewDesktopState, EMPTY_THREAD_PREVIEW_STATE, previewRuntimeTabId, type DesktopPreviewOverlay, type ThreadPreviewState } from "./previewState.logic.ts";
import { browserViewportSettingKey } from "./previewViewport.logic.ts";

const ENV = "env-1";
const THREAD = "thread-1";
const EPOCH = "epoch-1";
const runtime = (tab: string) => previewRuntimeTabId(ENV, THREAD, EPOCH, tab);

const session = (tabId: string, extra: Partial<PreviewSessionSnapshot> = {}): PreviewSessionSnapshot =>
  ({ threadId: THREAD, tabId, navStatus: { _tag: "Idle" }, canGoBack: false, canGoForward: false, updatedAt: `2026-01-01T00:00:0${tabId.length}Z`, ...extra }) as PreviewSessionSnapshot;

const OVERLAY: DesktopPreviewOverlay = {
  hasWebContents: true,
  canGoBack: false,
  canGoForward: false,
  loading: false,
  zoomFactor: 1,
  pictureInPicture: false,
  colorScheme: "system",
  controller: "none",
};

/** A server, a desktop and a window in memory; every call is recorded in order. */
function world(
  options: {
    sessions?: PreviewSessionSnapshot[];
    reported?: string[];
    available?: boolean;
    rendered?: (tab: string) => ViewportMeasurement | null;
    /** What the desktop reports of a page it was sent to, in order, once its load has ended. */
    loads?: (url: string) => DesktopPreviewNavStatus | readonly DesktopPreviewNavStatus[];
  } = {},
) {
  const calls: string[] = [];
  let server = [...(options.sessions ?? [])];
  let revision = 1;
  let state: ThreadPreviewState = EMPTY_THREAD_PREVIEW_STATE;
  const miniPlayer: string[] = [];
  const list = (): PreviewListResult => ({ sessions: server, serverEpoch: EPOCH, revision: revision });
  const store = (next: PreviewSessionSnapshot) => {
    server = [...server.filter((item) => item.tabId !== next.tabId), next];
    revision += 1;
  };
  const reportDesktop = (tab: string) => (state = applyPreviewDesktopState(state, tab, OVERLAY));
  const listeners = new Set<(tab: string, state: DesktopPreviewTabState) => void>();
  const report = (tab: string, navStatus: DesktopPreviewNavStatus) => {
    const state = { tabId: tab, webContentsId: 1, navStatus, canGoBack: false, canGoForward: false, zoomFactor: 1, pictureInPicture: false } as DesktopPreviewTabState;
    for (const listener of [...listeners]) listener(tab, state);
  };
  const bridge = {
    navigate: async (tab: string, url: string) => {
      calls.push(`navigate ${tab} ${url}`);
      report(tab, { kind: "Loading", url, title: "" });
      for (const status of [options.loads?.(url) ?? []].flat()) report(tab, status);
    },
    onStateChange: (listener: (tab: string, state: DesktopPreviewTabState) => void) => {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    setColorScheme: async (tab: string, scheme: string) => void calls.push(`scheme ${tab} ${scheme}`),
    automation: {
      status: async (tab: string) => {
        calls.push(`status ${tab}`);
        return { available: options.available ?? true, visible: false, tabId: tab, url: "http://127.0.0.1:5173/", title: "App", loading: false, viewport: { width: 1, height: 1 } };
      },
      click: async (tab: string, input: unknown) => {
        calls.push(`click ${tab} ${JSON.stringify(input)}`);
        return {};
      },
      evaluate: async (tab: string, input: unknown) => void calls.push(`evaluate ${tab} ${JSON.stringify(input)}`),
    },
  } as unknown as DesktopPreviewBridge;
  const deps: PreviewAutomationHostDeps = {
    environmentId: ENV,
    bridge,
    threadKey: (threadId) => `${ENV}:${threadId}`,
    readState: () => state,
    updateState: (_key, transition) => {
      state = transition(state);
      for (const tab of options.reported ?? []) if (state.sessions[tab] && !state.desktopByTabId[tab]) reportDesktop(tab);
    },
    list: async (threadId) => {
      calls.push(`list ${threadId}`);
      return list();
    },
    open: async (threadId, url) => {
      calls.push(`open ${threadId} ${url ?? "-"}`);
      const created = session(`tab-${server.length + 1}`, url ? { navStatus: { _tag: "Loading", url, title: "" } as never } : {});
      store(created);
      return created;
    },
    resize: async (threadId, tabId, viewport) => {
      calls.push(`resize ${tabId} ${browserViewportSettingKey(viewport)}`);
      await new Promise((done) => setTimeout(done, 5));
      const resized = { ...server.find((item) => item.tabId === tabId)!, viewport, updatedAt: new Date().toISOString() };
      store(resized);
      return resized;
    },
    readAddress: () => "http://127.0.0.1:3773",
    surfaceVisible: () => false,
    measureViewport: async (tab) => options.rendered?.(tab) ?? { appliedKey: null, declared: null, rendered: null },
    openMiniPlayer: (_key, tab) => void miniPlayer.push(tab),
  };
  return { calls, deps, handle: createPreviewAutomationRequestHandler(deps), miniPlayer, state: () => state, server: () => server, listeners };
}

const request = (operation: PreviewAutomationRequest["operation"], input: Record<string, unknown> = {}, extra: Partial<PreviewAutomationRequest> = {}): PreviewAutomationRequest =>
  ({ requestId: "req-1", threadId: THREAD, operation, input, timeoutMs: 150, ...extra }) as PreviewAutomationRequest;

/** What the host sends back for a rejection. */
const answered = (error: unknown, operation: PreviewAutomationRequest["operation"] = "click", tabId: string | null = null) =>
  serializePreviewAutomationHostError(PreviewAutomationOperationError.fromCause({ requestId: "req-1", operation, environmentId: ENV, threadId: THREAD, tabId }, error));

describe("status", () => {
  it("a tab the thread does not know answers an empty status after one session list", async () => {
    const { calls, handle } = world({ sessions: [session("tab-1", { navStatus: { _tag: "Success", url: "http://a/", title: "A" } as never })] });
    expect(await handle(request("status", {}, { tabId: "tab-9" }))).toEqual({ available: true, tabId: null, visible: false, url: null, title: null, loading: false });
    expect(calls).toEqual(["list thread-1"]);
  });

  it("the desktop's status, with the tab, visibility and viewport setting of this window", async () => {
    const { handle } = world({ sessions: [session("tab-1", { viewport: { _tag: "freeform", width: 800, height: 600 } })], reported: ["tab-1"] });
    expect(await handle(request("status"))).toEqual({
      available: true,
      tabId: "tab-1",
      visible: false,
      url: "http://127.0.0.1:5173/",
      title: "App",
      loading: false,
      viewportSetting: { _tag: "freeform", width: 800, height: 600 },
    });
  });
});

describe("page operations", () => {
  it("a click on a reported tab reaches the desktop under the runtime tab id with the request's input", async () => {
    const { calls, handle } = world({ sessions: [session("tab-1")], reported: ["tab-1"] });
    expect(await handle(request("click", { locator: "text=Go" }, { tabId: "tab-1" }))).toEqual({});
    expect(calls).toEqual(["list thread-1", `status ${runtime("tab-1")}`, `click ${runtime("tab-1")} {"locator":"text=Go"}`]);
  });

  it.each([
    ["no tab on a thread without sessions", {}, [], "tab unassigned"],
    ["a tab the thread does not know", { tabId: "tab-7" }, [session("tab-1")], "tab tab-7"],
    ["a tab the agent named that the thread does not know", { tabId: "tab-7", tabIdExplicit: true }, [session("tab-1")], "tab tab-7"],
    ["only the endpoint's remembered tab, since closed", { tabId: "tab_1", tabIdExplicit: false }, [], "tab unassigned"],
  ])("a click naming %s answers the tab as not found", async (_name, extra, sessions, tab) => {
    const { handle } = world({ sessions });
    const error = await handle(request("click", { locator: "text=Go" }, extra)).catch((failure: unknown) => failure);
    expect(answered(error)).toMatchObject({
      _tag: "PreviewAutomationTabNotFoundError",
      message: `Preview automation target for click request req-1 is unavailable on environment env-1 thread thread-1 (${tab}, bridge available).`,
    });
  });

  it("a remembered tab that is gone gives way to the thread's current tab, for a click and for the status", async () => {
    const { calls, handle } = world({ sessions: [session("tab-2")], reported: ["tab-2"] });
    expect(await handle(request("click", { locator: "text=Go" }, { tabId: "tab-1", tabIdExplicit: false }))).toEqual({});
    expect(calls.at(-1)).toBe(`click ${runtime("tab-2")} {"locator":"text=Go"}`);
    expect(await handle(request("status", {}, { tabId: "tab-1", tabIdExplicit: false }))).toMatchObject({ tabId: "tab-2" });
  });

  it("a desktop tab that never reports a page fails after the request's time-out", async () => {
    const { handle } = world({ sessions: [session("tab-1")] });
    const started = Date.now();
    const error = await handle(request("click", { locator: "text=Go" }, { tabId: "tab-1", timeoutMs: 120 })).catch((failure: unknown) => failure);
    expect(Date.now() - started).toBeGreaterThanOrEqual(120);
    expect(answered(error)).toEqual({
      _tag: "PreviewAutomationTimeoutError",
      message: "Preview webview for request req-1 on environment env-1 thread thread-1 did not register within 120ms.",
      detail: { requestId: "req-1", environmentId: ENV, threadId: THREAD, timeoutMs: 120 },
    });
  });

  it("a page that does not answer its status still gets its answer within the request's time-out", async () => {
    const { deps } = world({ sessions: [session("tab-1")], reported: ["tab-1"] });
    const silent = { ...deps.bridge!.automation, status: () => new Promise<never>(() => undefined) };
    const handle = createPreviewAutomationRequestHandler({ ...deps, bridge: { ...deps.bridge!, automation: silent } as DesktopPreviewBridge });
    const started = Date.now();
    const error = await handle(request("click", { locator: "text=Go" }, { tabId: "tab-1", timeoutMs: 120 })).catch((failure: unknown) => failure);
    expect(Date.now() - started).toBeLessThan(1000);
    expect(answered(error)).toMatchObject({ _tag: "PreviewAutomationTimeoutError", message: expect.stringContaining("did not register within 120ms.") });
  });

  it("navigate with readiness none answers once the desktop took the address, without waiting for the load", async () => {
    const { calls, handle } = world({ sessions: [session("tab-1")], reported: ["tab-1"] });
    const status = await handle(request("navigate", { url: "http://0.0.0.0:3000/x", readiness: "none" }, { tabId: "tab-1" }));
    // The navigation makes the page, so only the desktop tab is waited for, not a page in it.
    expect(calls).toEqual(["list thread-1", `navigate ${runtime("tab-1")} http://127.0.0.1:3000/x`, `status ${runtime("tab-1")}`]);
    expect(status).toMatchObject({ tabId: "tab-1" });
  });

  it.each([
    ["fails to load", "ERR_CONNECTION_REFUSED", (url: string): DesktopPreviewNavStatus[] => [{ kind: "LoadFailed", url, title: "", code: -102, description: "ERR_CONNECTION_REFUSED" }]],
    // The desktop refuses a file to save, then reports the page the tab kept.
    [
      "is a file to save",
      "the file is refused",
      (url: string): DesktopPreviewNavStatus[] => [
        { kind: "LoadFailed", url, title: "", code: -3, description: "the file is refused" },
        { kind: "Success", url: "http://127.0.0.1:5173/", title: "App" },
      ],
    ],
  ] as const)("an address that %s fails the navigation and the open that waited for it, with the reason", async (_, reason, loads) => {
    const { handle, listeners } = world({ sessions: [session("tab-1")], reported: ["tab-1"], loads });
    const cases = [
      request("navigate", { url: "http://127.0.0.1:1/" }, { tabId: "tab-1" }),
      request("navigate", { url: "http://127.0.0.1:1/", readiness: "domContentLoaded" }, { tabId: "tab-1" }),
      request("open", { url: "http://127.0.0.1:1/" }, { tabId: "tab-1" }),
    ];
    for (const sent of cases) {
      const error = await handle(sent).catch((failure: unknown) => failure);
      expect(answered(error, sent.operation, "tab-1")).toEqual({
        _tag: "PreviewAutomationExecutionError",
        message: `Preview automation ${sent.operation} request req-1 failed on environment env-1 thread thread-1 (tab tab-1): The page at http://127.0.0.1:1/ did not load (${reason}).`,
        detail: { requestId: "req-1", operation: sent.operation, environmentId: "env-1", threadId: "thread-1", tabId: "tab-1" },
      });
    }
    // Each wait stopped following the tab when it ended.
    expect(listeners.size).toBe(0);
  });

  it("a failure of an earlier load is not the outcome of the next navigation", async () => {
    const loads = (url: string): DesktopPreviewNavStatus =>
      url.includes(":1/") ? { kind: "LoadFailed", url, title: "", code: -102, description: "ERR_CONNECTION_REFUSED" } : { kind: "Success", url, title: "App" };
    const { handle } = world({ sessions: [session("tab-1")], reported: ["tab-1"], loads });
    await expect(handle(request("navigate", { url: "http://127.0.0.1:1/" }, { tabId: "tab-1" }))).rejects.toBeDefined();
    await expect(handle(request("navigate", { url: "http://localhost:5173/" }, { tabId: "tab-1" }))).resolves.toMatchObject({ tabId: "tab-1", loading: false });
  });

  it.each([["recordingStart"], ["recordingStop"]] as const)("%s is refused with its own message", async (operation) => {
    const { handle } = world({ sessions: [session("tab-1")] });
    const error = await handle(request(operation)).catch((failure: unknown) => failure);
    expect(answered(error, operation)).toMatchObject({
      _tag: "PreviewAutomationExecutionError",
      message: `Preview automation ${operation} request req-1 failed on environment env-1 thread thread-1 (tab tab-1): Preview ${operation} is no longer supported.`,
    });
  });

  it("navigates a tab that has no page yet, which the navigation gives one", async () => {
    const { calls, handle } = world({ sessions: [session("tab-1")], reported: ["tab-1"], available: false });
    await handle(request("navigate", { url: "http://localhost:5173/", readiness: "none" }, { tabId: "tab-1" }));
    expect(calls).toContain(`navigate ${runtime("tab-1")} http://localhost:5173/`);
  });

  it("two requests for one thread run side by side and settle in their own order", async () => {
    const { deps } = world({ sessions: [session("tab-1")], reported: ["tab-1"] });
    const order: string[] = [];
    const slow = { ...deps.bridge!.automation, click: () => new Promise((done) => setTimeout(() => done({}), 60)) };
    const handle = createPreviewAutomationRequestHandler({ ...deps, bridge: { ...deps.bridge!, automation: slow } as DesktopPreviewBridge });
    await Promise.all([
      handle(request("click", { locator: "a" }, { requestId: "slow", tabId: "tab-1" })).then(() => order.push("slow")),
      handle(request("status", {}, { requestId: "quick", tabId: "tab-1" })).then(() => order.push("quick")),
    ]);
    expect(order).toEqual(["quick", "slow"]);
  });
});

describe("open", () => {
  it("without reuse a new tab is made and given the desktop-sized viewport; the mini player shows it", async () => {
    const { calls, handle, miniPlayer, state } = world({ sessions: [session("tab-1")], reported: ["tab-1", "tab-2"] });
    const status = await handle(request("open", { reuseExistingTab: false }));
    expect(calls.filter((call) => !call.startsWith("status"))).toEqual(["list thread-1", "open thread-1 -", "resize tab-2 freeform:1280:800:"]);
    expect(state().sessions["tab-2"]!.viewport).toEqual({ _tag: "freeform", width: 1280, height: 800 });
    expect(miniPlayer).toEqual(["tab-2"]);
    expect(status).toMatchObject({ tabId: "tab-2", viewportSetting: { _tag: "freeform", width: 1280, height: 800 } });
  });

  it("reusing a tab navigates it to the address and leaves its viewport alone", async () => {
    const { calls, handle } = world({ sessions: [session("tab-1", { navStatus: { _tag: "Success", url: "http://a/", title: "A" } as never })], reported: ["tab-1"] });
    await handle(request("open", { url: "http://localhost:5173/" }, { tabId: "tab-1" }));
    expect(calls.some((call) => call.startsWith("resize"))).toBe(false);
    expect(calls).toContain(`navigate ${runtime("tab-1")} http://localhost:5173/`);
  });

  it.each([
    [{ open: false, show: true }, []],
    [{ show: false }, []],
    [{}, ["tab-1"]],
    [{ open: true, show: false }, ["tab-1"]],
  ])("open %j shows the mini player on %j", async (flags, shown) => {
    const { handle, miniPlayer } = world({ sessions: [session("tab-1")], reported: ["tab-1"] });
    await handle(request("open", flags));
    expect(miniPlayer).toEqual(shown);
  });
});

describe("resize", () => {
  const PHONE: PreviewViewportSetting = { _tag: "freeform", width: 390, height: 844 };

  it("answers once the slot carries the setting and the page renders at its size", async () => {
    const { handle } = world({
      sessions: [session("tab-1")],
      reported: ["tab-1"],
      rendered: () => ({ appliedKey: browserViewportSettingKey(PHONE), declared: { width: 390, height: 844 }, rendered: { width: 391, height: 844 } }),
    });
    expect(await handle(request("resize", { mode: "freeform", width: 390, height: 844 }, { tabId: "tab-1" }))).toEqual({
      tabId: "tab-1",
      setting: PHONE,
      viewport: { width: 391, height: 844 },
    });
  });

  it("a page that never renders the size rolls the setting back and fails with the viewport time-out", async () => {
    const { calls, handle, state } = world({
      sessions: [session("tab-1", { viewport: { _tag: "freeform", width: 1280, height: 800 } })],
      reported: ["tab-1"],
      rendered: () => ({ appliedKey: browserViewportSettingKey(PHONE), declared: { width: 390, height: 844 }, rendered: { width: 1280, height: 800 } }),
    });
    const error = await handle(request("resize", { mode: "freeform", width: 390, height: 844, timeoutMs: 100 }, { tabId: "tab-1" })).catch((failure: unknown) => failure);
    expect(answered(error, "resize", "tab-1")).toMatchObject({
      _tag: "PreviewAutomationTimeoutError",
      message: "Preview viewport for request req-1 on environment env-1 thread thread-1 tab tab-1 was not rendered within 100ms.",
    });
    expect(calls.filter((call) => call.startsWith("resize"))).toEqual(["resize tab-1 freeform:390:844:", "resize tab-1 freeform:1280:800:"]);
    expect(state().sessions["tab-1"]!.viewport).toEqual({ _tag: "freeform", width: 1280, height: 800 });
  });

  it("two resizes of one tab reach the server one after the other", async () => {
    const { calls, deps } = world({ sessions: [session("tab-1")], reported: ["tab-1"] });
    const spans: string[] = [];
    const handle = createPreviewAutomationRequestHandler({
      ...deps,
      resize: async (threadId, tabId, viewport) => {
        spans.push(`start ${browserViewportSettingKey(viewport)}`);
        const result = await deps.resize(threadId, tabId, viewport);
        spans.push(`end ${browserViewportSettingKey(viewport)}`);
        return result;
      },
      measureViewport: async () => ({ appliedKey: "fill", declared: { width: 800, height: 600 }, rendered: { width: 800, height: 600 } }),
    });
    await Promise.all([
      handle(request("resize", { mode: "fill" }, { requestId: "a", tabId: "tab-1" })),
      handle(request("resize", { mode: "fill" }, { requestId: "b", tabId: "tab-1" })),
    ]);
    expect(spans).toEqual(["start fill", "end fill", "start fill", "end fill"]);
    expect(calls.filter((call) => call.startsWith("resize"))).toHaveLength(2);
  });
});
