// The in-app browser beside a thread against a real `kavri serve`: the desktop bridge stand-in gets a preview member
// that stands in for the shell's native tab views (it records the calls and draws a box where the native view would
// be), so the panel, its device toolbar, the local servers of an empty tab and the unreachable page are checked end
// to end with the server's preview sessions and its local-server scanner.
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace } from "./realWorkspace.ts";

const workspace = useRealWorkspace();
const playground = usePlayground("preview-panel");
const WIDE = { width: 1400, height: 900 };
const LONG = 120_000;
const shot = (page: Page, name: string) => page.screenshot({ path: join(SCREENSHOT_ROOT, "preview-panel", `${name}.png`) });

let devServer: Server;
let devPort = 0;
let projectId = "";

interface FakeCall {
  readonly name: string;
  readonly args: ReadonlyArray<unknown>;
}

/**
 * Before `open`: the bridge the page gets carries a preview member. Navigating reports Loading and then Success, or
 * LoadFailed (ERR_CONNECTION_REFUSED) for an address on port 9; `setBounds` moves a marked box over the page the way
 * the shell moves the native view, so screenshots show where the page would be drawn.
 */
const fakedPages = new WeakSet<Page>();
async function withFakePreview(page: Page): Promise<void> {
  if (fakedPages.has(page)) return;
  fakedPages.add(page);
  await page.addInitScript(() => {
    type Listener = (tabId: string, state: unknown) => void;
    const calls: Array<{ name: string; args: unknown[] }> = [];
    const listeners = new Set<Listener>();
    const keyListeners = new Set<(tabId: string, action: string) => void>();
    (window as unknown as { pageKey: (tabId: string, action: string) => void }).pageKey = (tabId, action) => {
      for (const listener of [...keyListeners]) listener(tabId, action);
    };
    const tabs = new Map<string, { url: string | null; zoom: number; history: string[]; nav: Record<string, unknown> }>();
    (window as unknown as { previewCalls: typeof calls }).previewCalls = calls;
    const emit = (tabId: string, navStatus: Record<string, unknown>) => {
      const tab = tabs.get(tabId)!;
      tab.nav = navStatus;
      const state = {
        tabId,
        webContentsId: 7,
        navStatus,
        canGoBack: tab.history.length > 1,
        canGoForward: false,
        zoomFactor: tab.zoom,
        pictureInPicture: false,
        colorScheme: "system",
        controller: "none",
        updatedAt: new Date().toISOString(),
      };
      for (const listener of [...listeners]) listener(tabId, state);
    };
    const record =
      (name: string, run?: (...args: any[]) => unknown) =>
      async (...args: unknown[]) => {
        calls.push({ name, args });
        return run?.(...args);
      };
    const box = (tabId: string) => {
      let element = document.querySelector<HTMLElement>(`[data-fake-native-view="${CSS.escape(tabId)}"]`);
      if (!element) {
        element = document.createElement("div");
        element.dataset["fakeNativeView"] = tabId;
        element.style.cssText =
          "position:fixed;z-index:60;pointer-events:none;display:flex;align-items:center;justify-content:center;flex-direction:column;gap:6px;font:13px system-ui;color:#1e3a8a;background:repeating-linear-gradient(45deg,#eff6ff,#eff6ff 12px,#dbeafe 12px,#dbeafe 24px);border:1px solid #93c5fd;box-sizing:border-box;transform-origin:0 0";
        document.body.append(element);
      }
      return element;
    };
    const preview = {
      hosted: "shell",
      setBounds: record("setBounds", (tabId: string, bounds: { x: number; y: number; width: number; height: number; scale: number } | null) => {
        const element = box(tabId);
        if (!bounds) {
          element.style.display = "none";
          return;
        }
        element.style.display = "flex";
        element.style.left = `${bounds.x}px`;
        element.style.top = `${bounds.y}px`;
        element.style.width = `${bounds.width}px`;
        element.style.height = `${bounds.height}px`;
        element.textContent = `${tabs.get(tabId)?.url ?? "(blank)"} · scale ${bounds.scale.toFixed(3)}`;
      }),
      createTab: record("createTab", (tabId: string) => void tabs.set(tabId, { url: null, zoom: 1, history: [], nav: { kind: "Idle" } })),
      closeTab: record("closeTab", (tabId: string) => {
        tabs.delete(tabId);
        document.querySelector(`[data-fake-native-view="${CSS.escape(tabId)}"]`)?.remove();
      }),
      navigate: record("navigate", (tabId: string, url: string) => {
        const tab = tabs.get(tabId);
        if (!tab) throw new Error("no such tab");
        tab.url = url;
        tab.history.push(url);
        emit(tabId, { kind: "Loading", url, title: "" });
        setTimeout(() => {
          if (new URL(url).port === "9") emit(tabId, { kind: "LoadFailed", url, title: "", code: -102, description: "ERR_CONNECTION_REFUSED" });
          else emit(tabId, { kind: "Success", url, title: "Dev page" });
        }, 50);
      }),
      refresh: record("refresh"),
      goBack: record("goBack"),
      goForward: record("goForward"),
      hardReload: record("hardReload"),
      zoomIn: record("zoomIn", (tabId: string) => {
        const tab = tabs.get(tabId)!;
        tab.zoom = Math.round((tab.zoom + 0.1) * 10) / 10;
        emit(tabId, tab.nav);
      }),
      zoomOut: record("zoomOut"),
      resetZoom: record("resetZoom"),
      setColorScheme: record("setColorScheme"),
      openDevTools: record("openDevTools"),
      clearCookies: record("clearCookies"),
      clearCache: record("clearCache"),
      registerWebview: record("registerWebview"),
      getPreviewConfig: record("getPreviewConfig", () => ({ partition: "persist:preview", webPreferences: "" })),
      setAnnotationTheme: record("setAnnotationTheme"),
      // A test sets the pick the page answers with; without one the picker answers nothing, as this desktop's does.
      pickElement: record("pickElement", () => (window as unknown as { previewPick?: unknown }).previewPick ?? null),
      cancelPickElement: record("cancelPickElement"),
      pictureInPicture: {
        open: record("pictureInPicture.open", () => Promise.reject(new Error("Picture-in-picture is not available in this build."))),
        close: record("pictureInPicture.close"),
      },
      // The desktop's own facts of a tab (its page is there once it was navigated), as `preview_automation` answers them.
      automation: {
        status: record("automation.status", (tabId: string) => {
          const tab = tabs.get(tabId);
          const url = tab?.url ?? null;
          return { available: url !== null, visible: false, tabId, url, title: null, loading: tab?.nav.kind === "Loading" };
        }),
      },
      onStateChange: (listener: Listener) => {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
      onPointerEvent: () => () => undefined,
      // Stands in for the desktop's page views: a test sends what a view sends when a panel key is pressed in it.
      onKey: (listener: (tabId: string, action: string) => void) => {
        keyListeners.add(listener);
        return () => keyListeners.delete(listener);
      },
    };
    let bridge: Record<string, unknown> | undefined;
    Object.defineProperty(window, "desktopBridge", {
      configurable: true,
      get: () => bridge,
      set: (value: Record<string, unknown>) => {
        bridge = { ...value, preview };
      },
    });
  });
}

const calls = (page: Page, name: string) =>
  page.evaluate((wanted) => (window as unknown as { previewCalls: FakeCall[] }).previewCalls.filter((call) => call.name === wanted).map((call) => call.args), name);

const panel = (page: Page) => page.getByTestId("preview-panel");

/** The scale of the desktop view's last bounds while it is over the page; null while it waits off the screen. */
const scaleOnScreen = async (page: Page) => {
  const bounds = (await calls(page, "setBounds")).at(-1)?.[1] as { x: number; scale: number } | null | undefined;
  return bounds && bounds.x >= 0 ? bounds.scale : null;
};

async function openThreadBrowser(page: Page, title: string): Promise<string> {
  const w = workspace();
  const threadId = await w.thread(projectId, title);
  await page.setViewportSize(WIDE);
  await withFakePreview(page);
  // A fresh document, so the stand-in's record starts empty (a change of the hash alone keeps the page).
  await page.goto("about:blank");
  await w.open(page, `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`);
  await page.getByRole("textbox").first().waitFor({ timeout: 60_000 });
  if ((await page.getByTestId("right-panel-add").count()) === 0) {
    await page.keyboard.press("Control+d");
    // The diff surface mounts and loads the branch's changes on the page's main thread; a click sent meanwhile is
    // only acknowledged once that work is done, so the menu is opened once the diff has answered (a clean branch).
    await page.getByText("No patch available for this selection.").waitFor({ timeout: 60_000 });
  }
  await page.getByTestId("right-panel-add").click();
  await page.getByRole("menuitem", { name: "Browser" }).click();
  await panel(page).waitFor({ timeout: 30_000 });
  return threadId;
}

beforeAll(async () => {
  devServer = createServer((_request, response) => response.end("<!doctype html><title>Dev page</title><button>Buy</button>"));
  await new Promise<void>((done) => devServer.listen(0, "127.0.0.1", done));
  devPort = (devServer.address() as AddressInfo).port;
  projectId = (await workspace().gitProject("Preview project")).projectId;
}, 120_000);

afterAll(async () => {
  await new Promise<void>((done) => devServer.close(() => done()));
});

test("an empty tab lists the listening local server; choosing it loads it into the desktop tab laid over the panel", async () => {
  const page = playground.page;
  await openThreadBrowser(page, "Local servers");
  const entry = panel(page).locator(`[data-local-server$=":${devPort}"]`);
  await entry.waitFor({ timeout: 30_000 });
  expect(await entry.getByRole("img").getAttribute("aria-label")).toBe("Listening");
  await shot(page, "local-servers");
  await entry.click();

  // The server's session carries the address; the desktop tab was created once and navigated to it.
  const address = panel(page).locator("[data-preview-url-input]");
  await expect.poll(() => address.inputValue(), { timeout: 30_000 }).toMatch(new RegExp(`^http://localhost:${devPort}/?$`));
  expect(await calls(page, "createTab")).toHaveLength(1);
  const navigated = (await calls(page, "navigate")).map((args) => args[1]);
  expect(navigated).toEqual([`http://localhost:${devPort}/`]);

  // The page is placed exactly over the panel's body, at scale 1.
  const body = await panel(page).getByTestId("preview-body").boundingBox();
  await expect.poll(() => scaleOnScreen(page), { timeout: 10_000 }).toBe(1);
  const last = (await calls(page, "setBounds")).at(-1)![1] as { x: number; y: number; width: number; height: number };
  expect([last.x, last.y, last.width, last.height]).toEqual([body!.x, body!.y, Math.round(body!.width), Math.round(body!.height)]);
  expect(await panel(page).getByRole("button", { name: "Back" }).isDisabled()).toBe(true);
  await shot(page, "page-in-panel");
}, LONG);

/** A server on the first free port of [from, to), answering a page; closed after the test. */
async function listenBelow(from: number, to: number): Promise<{ server: Server; port: number }> {
  for (let port = from; port < to; port += 1) {
    const server = createServer((_request, response) => response.end("<!doctype html><title>Low page</title>"));
    const bound = await new Promise<boolean>((done) => {
      server.once("error", () => done(false));
      server.listen(port, "127.0.0.1", () => done(true));
    });
    if (bound) return { server, port };
  }
  throw new Error(`no free port in [${from}, ${to})`);
}

test("the local servers hold still under the pointer: a server starting on a lower port joins at the end, and the click opens the one aimed at", async () => {
  const page = playground.page;
  // Ports below the system's ephemeral range, so that their rows are near the top of a list sorted by port.
  const aimed = await listenBelow(15_000, 16_000);
  const started: Server[] = [aimed.server];
  try {
    await openThreadBrowser(page, "Held servers");
    const row = (port: number) => panel(page).locator(`[data-local-server$=":${port}"]`);
    await row(aimed.port).waitFor({ timeout: 30_000 });
    const centre = async () => {
      const box = (await row(aimed.port).boundingBox())!;
      return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    };
    // The list holds still from the moment the pointer is over it; a scan between measuring the row and the pointer's
    // arrival may still have moved it, so the row is measured again once the pointer is in, as a user's eye follows it.
    const first = await centre();
    await page.mouse.move(first.x, first.y);
    const pointer = await centre();
    await page.mouse.move(pointer.x, pointer.y);
    const order = () => panel(page).locator("[data-local-server]").evaluateAll((rows) => rows.map((element) => element.getAttribute("data-local-server")));
    const before = await order();
    const lower = await listenBelow(14_000, aimed.port);
    started.push(lower.server);
    // the next scan lists it after every row already shown, while the pointer is over the list (other programs of the
    // machine may start and stop servers meanwhile: the rows still shown keep their order, and newcomers go after them)
    await row(lower.port).waitFor({ timeout: 30_000 });
    const after = await order();
    const kept = before.filter((server) => after.includes(server));
    expect(after.slice(0, kept.length)).toEqual(kept);
    expect(after.indexOf(`localhost:${lower.port}`)).toBeGreaterThanOrEqual(kept.length);
    const under = () => page.evaluate(({ x, y }) => document.elementFromPoint(x, y)?.closest("[data-local-server]")?.getAttribute("data-local-server") ?? null, pointer);
    expect(await under()).toBe(`localhost:${aimed.port}`);
    await shot(page, "local-servers-held");
    // pressed where the pointer rests: the row aimed at opens
    await page.mouse.down();
    await page.mouse.up();
    const address = panel(page).locator("[data-preview-url-input]");
    await expect.poll(() => address.inputValue(), { timeout: 30_000 }).toMatch(new RegExp(`^http://localhost:${aimed.port}/?$`));
    expect((await calls(page, "navigate")).map((args) => args[1])).toEqual([`http://localhost:${aimed.port}/`]);
  } finally {
    for (const server of started) await new Promise<void>((done) => server.close(() => done()));
  }
}, LONG);

test("the device toolbar: a preset centres and scales the page, a typed width keeps a locked ratio, closing fills again", async () => {
  const page = playground.page;
  await openThreadBrowser(page, "Device toolbar");
  await panel(page).locator("[data-preview-url-input]").fill(`localhost:${devPort}/shop`);
  await panel(page).locator("[data-preview-url-input]").press("Enter");
  await expect.poll(async () => (await calls(page, "navigate")).map((args) => args[1]), { timeout: 30_000 }).toEqual([`http://localhost:${devPort}/shop`]);

  const toolbar = () => page.getByRole("toolbar", { name: "Browser device toolbar" });
  const slot = page.locator("[data-preview-viewport-key]");
  await panel(page).getByRole("button", { name: "Preview menu" }).click();
  await page.getByRole("menuitem", { name: "Hard reload" }).click();
  // The menu's action reaches the desktop tab through an asynchronous call.
  await expect.poll(async () => (await calls(page, "hardReload")).length, { timeout: 10_000 }).toBe(1);

  // From fill, the menu shows the toolbar with a responsive size of the panel, kept by the server's session.
  await panel(page).getByRole("button", { name: "Preview menu" }).click();
  await page.getByRole("menuitem", { name: "Show device toolbar" }).click();
  await toolbar().waitFor({ timeout: 30_000 });
  expect(await slot.getAttribute("data-preview-viewport-key")).toMatch(/^freeform:\d+:\d+:$/);
  expect(await toolbar().getByRole("combobox", { name: "Browser device preset" }).inputValue()).toBe("responsive");
  await toolbar().getByRole("combobox", { name: "Browser device preset" }).selectOption("iphone-se");
  await expect.poll(() => slot.getAttribute("data-preview-viewport-key"), { timeout: 30_000 }).toBe("preset:375:667:iphone-se");
  const body = (await panel(page).getByTestId("preview-body").boundingBox())!;
  const areaHeight = Math.round(body.height) - 32 - 10;
  const expectedScale = Math.min(1, (Math.round(body.width) - 20) / 375, areaHeight / 667);
  // Bounds go to the desktop once per frame after the layout, so the preset's bounds follow its key.
  const lastBounds = async () => (await calls(page, "setBounds")).at(-1)?.[1] as { width: number; height: number; scale: number } | null | undefined;
  // (The responsive size before it may have the same scale, so the height tells them apart.)
  await expect
    .poll(async () => {
      const bounds = await lastBounds();
      return !!bounds && Math.abs(bounds.scale - expectedScale) < 1e-5 && Math.abs(bounds.height - 667 * expectedScale) < 1e-3;
    }, { timeout: 10_000 })
    .toBe(true);
  await shot(page, "device-toolbar");

  await toolbar().getByRole("button", { name: "Lock viewport aspect ratio" }).click();
  const width = toolbar().getByRole("spinbutton", { name: "Viewport width" });
  await width.fill("3840");
  expect(await toolbar().getByRole("spinbutton", { name: "Viewport height" }).inputValue()).toBe("3838");
  await width.press("Enter");
  await expect.poll(() => slot.getAttribute("data-preview-viewport-key"), { timeout: 30_000 }).toBe("freeform:2158:3838:");

  await toolbar().getByRole("button", { name: "Close device toolbar" }).click();
  await expect.poll(() => slot.getAttribute("data-preview-viewport-key"), { timeout: 30_000 }).toBe("fill");
  expect(await toolbar().count()).toBe(0);
}, LONG);

test("a page that does not load shows why, keeps the desktop view hidden under it, and disables picking", async () => {
  const page = playground.page;
  await openThreadBrowser(page, "Unreachable");
  await panel(page).locator("[data-preview-url-input]").fill("127.0.0.1:9");
  await panel(page).locator("[data-preview-url-input]").press("Enter");
  const unreachable = panel(page).getByTestId("preview-unreachable");
  await unreachable.waitFor({ timeout: 30_000 });
  expect(await unreachable.locator("p").first().innerText()).toBe("127.0.0.1:9: Connection refused.");
  expect(await unreachable.getByTestId("preview-error-label").innerText()).toBe("ERR_CONNECTION_REFUSED");
  // Under the unreachable page the desktop's view is off the screen (at its own size, so the page keeps its viewport).
  await expect.poll(async () => (await calls(page, "setBounds")).at(-1)?.[1], { timeout: 10_000 }).toMatchObject({ x: -100_000, y: -100_000 });
  const annotate = panel(page).getByRole("button", { name: "Annotate preview" });
  expect(await annotate.isDisabled()).toBe(true);
  expect(await annotate.getAttribute("title")).toBe("Page didn't load. Pick is unavailable until the page renders");
  await unreachable.getByRole("button", { name: "Details" }).click();
  expect(await unreachable.getByRole("listitem").allInnerTexts()).toEqual(["Checking your connection", "Confirming the dev server is running", "Checking the proxy and the firewall"]);
  await shot(page, "unreachable");
  await unreachable.getByRole("button", { name: "Reload" }).click();
  await expect.poll(async () => (await calls(page, "refresh")).length, { timeout: 10_000 }).toBe(1);
}, LONG);

test("floating a tab: the mini player takes the page at its panel size, scaled down, and hands it back to the panel", async () => {
  const page = playground.page;
  await openThreadBrowser(page, "Mini player");
  await panel(page).locator("[data-preview-url-input]").fill(`localhost:${devPort}/float`);
  await panel(page).locator("[data-preview-url-input]").press("Enter");
  await expect.poll(() => scaleOnScreen(page), { timeout: 30_000 }).toBe(1);
  const inPanel = (await calls(page, "setBounds")).at(-1)![1] as { width: number; height: number };

  await panel(page).getByRole("button", { name: "Float preview over chat" }).click();
  const player = page.getByRole("region", { name: "Floating browser preview" });
  await player.waitFor({ timeout: 30_000 });
  expect(await panel(page).count()).toBe(0);
  // The page keeps the CSS size it had in the panel and is drawn inside the player's box.
  await expect.poll(async () => ((await calls(page, "setBounds")).at(-1)?.[1] as { scale?: number } | null)?.scale ?? 1, { timeout: 10_000 }).toBeLessThan(1);
  const box = (await player.boundingBox())!;
  const floating = (await calls(page, "setBounds")).at(-1)![1] as { x: number; y: number; width: number; height: number; scale: number };
  expect(floating.x).toBeGreaterThanOrEqual(Math.floor(box.x));
  expect(floating.y).toBeGreaterThanOrEqual(Math.floor(box.y));
  expect(floating.x + floating.width).toBeLessThanOrEqual(Math.ceil(box.x + box.width));
  expect(floating.y + floating.height).toBeLessThanOrEqual(Math.ceil(box.y + box.height));
  expect(floating.width / floating.scale).toBeCloseTo(inPanel.width, 0);
  expect(floating.height / floating.scale).toBeCloseTo(inPanel.height, 0);
  // The desktop tab lived on: it was neither closed nor created again.
  expect(await calls(page, "createTab")).toHaveLength(1);
  expect(await calls(page, "closeTab")).toHaveLength(0);
  await player.locator("[data-mini-player-strip]").hover();
  await shot(page, "mini-player");

  await player.getByRole("button", { name: "Open preview in right panel" }).click();
  await panel(page).waitFor({ timeout: 30_000 });
  expect(await player.count()).toBe(0);
  await expect.poll(async () => (await calls(page, "setBounds")).at(-1)?.[1], { timeout: 10_000 }).toMatchObject({ scale: 1, width: inPanel.width, height: inPanel.height });

  // Floated again, the panel's key brings the panel back on that tab, and the player gives the page up to it.
  await panel(page).getByRole("button", { name: "Float preview over chat" }).click();
  await player.waitFor({ timeout: 30_000 });
  await page.keyboard.press("Control+Shift+J");
  await panel(page).waitFor({ timeout: 30_000 });
  await expect.poll(() => player.count(), { timeout: 10_000 }).toBe(0);
  await expect.poll(async () => (await calls(page, "setBounds")).at(-1)?.[1], { timeout: 10_000 }).toMatchObject({ scale: 1, width: inPanel.width, height: inPanel.height });
  await shot(page, "mini-player-back-in-panel");
}, LONG);

test("outside the desktop the Browser entry is unavailable", async () => {
  // A page of its own: the shared page's bridge carries the preview member.
  const page = await playground.isolate();
  const w = workspace();
  const threadId = await w.thread(projectId, "Plain browser");
  await page.setViewportSize(WIDE);
  await w.open(page, `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`);
  await page.getByRole("textbox").first().waitFor({ timeout: 60_000 });
  if ((await page.getByTestId("right-panel-add").count()) === 0) await page.keyboard.press("Control+d");
  await page.getByTestId("right-panel-add").click();
  const entry = page.getByRole("menuitem", { name: "Browser" });
  expect(await entry.getAttribute("aria-disabled")).toBe("true");
  await page.keyboard.press("Escape");
}, LONG);

const browserTabs = (page: Page) => page.locator('[data-surface-id^="browser:"]');
const sessionIds = async (threadId: string) =>
  ((await workspace().call("preview.list", { threadId })) as { sessions: Array<{ tabId: string }> }).sessions.map((session) => session.tabId);

test("the panel's browser tabs follow the server's: one opened there joins, one ended there leaves, one closed here ends there", async () => {
  const page = playground.page;
  const threadId = await openThreadBrowser(page, "Tabs follow the server");
  await panel(page).locator("[data-preview-url-input]").fill(`localhost:${devPort}/one`);
  await panel(page).locator("[data-preview-url-input]").press("Enter");
  await expect.poll(() => sessionIds(threadId), { timeout: 30_000 }).toHaveLength(1);
  const [first] = await sessionIds(threadId);
  expect(await browserTabs(page).count()).toBe(1);

  // An agent (here: a direct call) opens a second tab: it joins the panel after the first.
  const opened = (await workspace().call("preview.open", { threadId, url: `http://localhost:${devPort}/two` })) as { tabId: string };
  await expect.poll(() => browserTabs(page).evaluateAll((tabs) => tabs.map((tab) => tab.getAttribute("data-surface-id"))), { timeout: 30_000 }).toEqual([
    `browser:${first}`,
    `browser:${opened.tabId}`,
  ]);
  // Each panel tab is called after its page.
  await expect.poll(() => browserTabs(page).allInnerTexts(), { timeout: 30_000 }).toEqual(["Dev page", "Dev page"]);
  await shot(page, "tabs-follow-server");

  // The server ends it: its panel tab goes.
  await workspace().call("preview.close", { threadId, tabId: opened.tabId });
  await expect.poll(() => browserTabs(page).count(), { timeout: 30_000 }).toBe(1);

  // Closing the remaining tab in the panel ends its session on the server and, a turn later, its desktop tab.
  // (Its close button shows while the pointer is over the tab.)
  await browserTabs(page).first().hover();
  await browserTabs(page).first().getByRole("button", { name: /^Close / }).click();
  await expect.poll(() => sessionIds(threadId), { timeout: 30_000 }).toEqual([]);
  await expect.poll(async () => (await calls(page, "closeTab")).length, { timeout: 10_000 }).toBeGreaterThanOrEqual(1);
  expect(await browserTabs(page).count()).toBe(0);
}, LONG);

// A 2×2 PNG, so the card has a real thumbnail.
const PICK_PNG =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAFklEQVR4nGP8z8Dwn4GBgYGJAQoAAAwAAf9K0K0AAAAASUVORK5CYII=";

test("a pick attached from the page joins the composer as an annotation card; zoom keys reach the tab and the pill shows the zoom; the overlay gets the theme", async () => {
  const page = playground.page;
  await openThreadBrowser(page, "Picks and zoom");
  await panel(page).locator("[data-preview-url-input]").fill(`localhost:${devPort}/pick`);
  await panel(page).locator("[data-preview-url-input]").press("Enter");
  const annotate = panel(page).getByRole("button", { name: "Annotate preview" });
  await expect.poll(() => annotate.isDisabled(), { timeout: 30_000 }).toBe(false);

  await page.evaluate(
    ({ png, port }) => {
      (window as unknown as { previewPick: unknown }).previewPick = {
        submission: "attach",
        annotation: {
          id: "ann-1",
          pageUrl: `http://localhost:${port}/pick`,
          pageTitle: "Dev page",
          comment: "Make the Buy button larger",
          elements: [],
          regions: [{ id: "r1", bounds: { x: 1, y: 1, width: 20, height: 10 } }],
          strokes: [],
          styleChanges: [],
          screenshot: { dataUrl: png, width: 2, height: 2, cropRect: { x: 0, y: 0, width: 2, height: 2 } },
          createdAt: new Date().toISOString(),
        },
      };
    },
    { png: PICK_PNG, port: devPort },
  );
  await annotate.click();
  const card = page.getByRole("button", { name: "Remove preview annotation" });
  await card.waitFor({ timeout: 30_000 });
  await page.getByRole("button", { name: "Preview preview-annotation-ann-1.png" }).waitFor({ timeout: 10_000 });
  expect(await page.getByText("Make the Buy button larger").count()).toBeGreaterThan(0);
  // The button is released and focus went back where it was.
  expect(await panel(page).getByRole("button", { name: "Annotate preview" }).getAttribute("aria-pressed")).not.toBe("true");
  await shot(page, "annotation-card");

  // Ctrl+= with focus in the preview zooms its tab; the pill shows the new zoom.
  await panel(page).locator("[data-preview-url-input]").focus();
  await page.keyboard.press("Control+Equal");
  await expect.poll(async () => (await calls(page, "zoomIn")).length, { timeout: 10_000 }).toBe(1);
  const pill = panel(page).getByTestId("preview-zoom-pill");
  await expect.poll(() => pill.getAttribute("data-shown"), { timeout: 10_000 }).toBe("true");
  expect(await pill.innerText()).toBe("110%");
  await shot(page, "zoom-pill");

  // The same keys pressed inside the desktop's page view arrive from the desktop with the view's tab.
  const tabId = (await calls(page, "createTab")).at(-1)![0] as string;
  const pageKey = (tab: string, action: string) =>
    page.evaluate(([t, a]) => (window as unknown as { pageKey: (tabId: string, action: string) => void }).pageKey(t!, a!), [tab, action]);
  // Focus is in the native view then, so the window has none of its own.
  await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
  const refreshes = (await calls(page, "refresh")).length;
  await pageKey(tabId, "zoom-in");
  await expect.poll(async () => (await calls(page, "zoomIn")).length, { timeout: 10_000 }).toBe(2);
  await expect.poll(() => pill.innerText(), { timeout: 10_000 }).toBe("120%");
  // Another tab's key, and a key a page may not send, do nothing here.
  await pageKey("some-other-tab", "zoom-in");
  await pageKey(tabId, "toggle-panel");
  await pageKey(tabId, "refresh");
  await expect.poll(async () => (await calls(page, "refresh")).length, { timeout: 10_000 }).toBe(refreshes + 1);
  expect((await calls(page, "zoomIn")).length).toBe(2);
  expect(await panel(page).isVisible()).toBe(true);
  await pageKey(tabId, "focus-url");
  await expect.poll(() => page.evaluate(() => document.activeElement?.hasAttribute("data-preview-url-input") ?? false), { timeout: 10_000 }).toBe(true);
  await shot(page, "page-key-focus-url");

  // The annotation overlay wears the interface's theme.
  const themes = (await calls(page, "setAnnotationTheme")).map((args) => args[0] as { colorScheme: string; primary: string });
  const dark = await page.evaluate(() => document.documentElement.classList.contains("dark"));
  expect(themes.at(-1)).toMatchObject({ colorScheme: dark ? "dark" : "light" });
  expect(themes.at(-1)!.primary).not.toBe("");
}, LONG);

test("the mini player moves by its strip and grows by its corner, and the page follows it", async () => {
  const page = playground.page;
  await openThreadBrowser(page, "Mini player drag");
  await panel(page).locator("[data-preview-url-input]").fill(`localhost:${devPort}/drag`);
  await panel(page).locator("[data-preview-url-input]").press("Enter");
  await expect.poll(() => scaleOnScreen(page), { timeout: 30_000 }).toBe(1);
  await panel(page).getByRole("button", { name: "Float preview over chat" }).click();
  const player = page.getByRole("region", { name: "Floating browser preview" });
  await player.waitFor({ timeout: 30_000 });
  const before = (await player.boundingBox())!;

  // Drag by the strip's own edge, beside its buttons (hovering first: the buttons show on hover and widen the strip).
  // The page covers the player's middle (the desktop draws it there): the pointer reaches the player on its strip.
  await player.locator("[data-mini-player-strip]").hover();
  const strip = player.locator("[data-mini-player-strip]");
  const grip = (await strip.boundingBox())!;
  await page.mouse.move(grip.x + 1, grip.y + grip.height / 2);
  await page.mouse.down();
  await page.mouse.move(grip.x + 1 - 150, grip.y + grip.height / 2 + 80, { steps: 8 });
  await page.mouse.up();
  await expect.poll(async () => {
    const box = (await player.boundingBox())!;
    return [Math.round(box.x - before.x), Math.round(box.y - before.y)];
  }, { timeout: 10_000 }).toEqual([-150, 80]);
  const moved = (await player.boundingBox())!;

  // Grow by the corner.
  const corner = (await player.getByTitle("Resize floating preview").boundingBox())!;
  await page.mouse.move(corner.x + corner.width / 2, corner.y + corner.height / 2);
  await page.mouse.down();
  await page.mouse.move(corner.x + corner.width / 2 + 60, corner.y + corner.height / 2 + 40, { steps: 8 });
  await page.mouse.up();
  await expect.poll(async () => {
    const box = (await player.boundingBox())!;
    return [Math.round(box.width - moved.width), Math.round(box.height - moved.height), Math.round(box.x - moved.x), Math.round(box.y - moved.y)];
  }, { timeout: 10_000 }).toEqual([60, 40, 0, 0]);

  // The page is drawn inside the player where it now stands.
  const box = (await player.boundingBox())!;
  await expect
    .poll(async () => {
      const bounds = (await calls(page, "setBounds")).at(-1)?.[1] as { x: number; y: number; width: number; height: number } | null;
      return !!bounds && bounds.x >= Math.floor(box.x) && bounds.y >= Math.floor(box.y) && bounds.x + bounds.width <= Math.ceil(box.x + box.width) && bounds.y + bounds.height <= Math.ceil(box.y + box.height);
    }, { timeout: 10_000 })
    .toBe(true);
  await player.locator("[data-mini-player-strip]").hover();
  await shot(page, "mini-player-moved");
}, LONG);

test("a project script's preview address opens from the scripts menu, and by itself after a run that asks for it", async () => {
  const page = playground.page;
  const w = workspace();
  const shared = { scripts: [{ name: "Dev server", command: "echo serving", previewUrl: `http://localhost:${devPort}/app`, autoOpenPreview: true }] };
  const project = await w.gitProject("Script preview project", { "README.md": "# Scripts\n", "kavricode.json": `${JSON.stringify(shared)}\n` });
  const threadId = await w.thread(project.projectId, "Script preview");
  await page.setViewportSize(WIDE);
  await withFakePreview(page);
  await page.goto("about:blank");
  await w.open(page, `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`);
  await page.getByRole("textbox").first().waitFor({ timeout: 60_000 });

  // The shared script is added from the menu at once, with its address and its automatic preview.
  await page.getByRole("button", { name: "Project actions" }).click();
  await page.locator("[data-testid='project-script-import']").click();
  await page.getByRole("button", { name: "Run Dev server" }).waitFor({ timeout: 30_000 });

  await page.getByRole("button", { name: "Script actions" }).click();
  const entry = page.getByRole("menuitem", { name: "Open preview for Dev server" });
  await entry.waitFor({ timeout: 10_000 });
  expect(await entry.innerText()).toContain("Open preview: Dev server");
  expect(await entry.innerText()).toContain(`localhost:${devPort}`);
  await shot(page, "script-preview-menu");
  await entry.click();
  await panel(page).waitFor({ timeout: 30_000 });
  await expect.poll(() => panel(page).locator("[data-preview-url-input]").inputValue(), { timeout: 30_000 }).toBe(`http://localhost:${devPort}/app`);
  await expect.poll(async () => (await calls(page, "navigate")).map((args) => args[1]), { timeout: 30_000 }).toEqual([`http://localhost:${devPort}/app`]);
  await shot(page, "script-preview-open");

  // Running it opens the preview again, in a tab of its own, once the terminal took the command.
  await page.getByRole("button", { name: "Run Dev server" }).click();
  await expect.poll(async () => (await calls(page, "createTab")).length, { timeout: 30_000 }).toBe(2);
  await expect.poll(() => page.locator("[data-surface-id^='browser:']").count(), { timeout: 30_000 }).toBe(2);
  await shot(page, "script-preview-after-run");
}, LONG);
