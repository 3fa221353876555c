// The desktop's browser tabs as the user and an agent share them: `kavri-desktop` on a private X display, its
// embedded server running the real `claude` against the loopback Messages API stand-in, pages served by
// `python3 -m http.server`. A notice raised while a tab is on screen is drawn over the page, which stays on screen
// around it (a notice is not modal: only menus, dialogs and popovers take the page away). An agent that keeps
// opening tabs is stopped at the thread's bound, as is the user's next Browser tab, with the reason. An agent works in
// two tabs by their ids; the user closes one under it, and clicks in the other for the agent that waits on them. A wait
// as long as the tools allow ends with the tool's own answer.
import { execFile } from "node:child_process";
import { randomUUID } from "node:crypto";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { createProject, createThread, gitRepository, send, TURN_TIMEOUT_MS } from "./agentTurns.ts";
import { captureDrawn, desktopBin, kavriWindows, pagePointer, previewToolTurn, xdotool, startAgentDesktop, type AgentDesktop, type Desktop, type PageServer } from "./desktopHarness.ts";
import { waitFor, type KavriServer } from "./harness.ts";
import { issueTicket, ticketSocketUrl } from "./http.ts";
import { openSocket } from "./socket.ts";

const run = promisify(execFile);
const FORM = `<!doctype html><html><head><title>Form</title></head><body style="margin:0;font:16px sans-serif;background:#00ff00">
<button id="sign" style="position:fixed;left:0;top:0;width:240px;height:80px" onclick="document.getElementById('state').textContent = 'Signed in by hand'">Sign in</button>
<p id="state" style="margin-top:100px">Signed out</p><input id="name" aria-label="Name"></body></html>`;
const NEWS = `<!doctype html><html><head><title>News</title></head><body><h1>News</h1><p id="news">Version 7 ships on Friday.</p>
<button id="more" onclick="document.getElementById('news').textContent = 'Version 8 follows in May.'">More</button></body></html>`;
const GREEN = `<!doctype html><html><head><title>Green</title></head><body style="margin:0;background:#00ff00"></body></html>`;
const isGreen = (red: number, green: number, blue: number) => red < 40 && green > 215 && blue < 40;

let display = "";
let agent: AgentDesktop | undefined;
let desktop: Desktop;
let server: KavriServer;
let pages: PageServer;
let threadId = "";

beforeAll(async () => {
  desktopBin();
  agent = await startAgentDesktop("tabs", { "green.html": GREEN, "form.html": FORM, "news.html": NEWS });
  ({ display, desktop, server, pages } = agent);
  const projectId = await createProject(server, await gitRepository(), "Tabs");
  threadId = await createThread(server, projectId, "claudeAgent", "claude-sonnet-4-5", "full-access");
  await openThread(threadId);
}, 120_000);

/** The server's browser tabs of a thread, as `preview.list` tells them. */
const serverTabs = async (thread: string): Promise<unknown[]> => {
  const socket = await openSocket(ticketSocketUrl(server, await issueTicket(server, server.ownerToken)));
  try {
    const answer = JSON.parse(await socket.exchange({ _tag: "Request", id: randomUUID(), tag: "preview.list", payload: { threadId: thread } })) as {
      exit?: { _tag: string; value?: { sessions: unknown[] } };
    };
    expect(answer.exit?._tag, JSON.stringify(answer)).toBe("Success");
    return answer.exit!.value!.sessions;
  } finally {
    await socket.close();
  }
};
const openThread = (id: string) => desktop.exec("location.hash = arguments[0]", `#/${encodeURIComponent(server.environmentId)}/${encodeURIComponent(id)}`);
const newThread = async (title: string) => createThread(server, await createProject(server, await gitRepository(), title), "claudeAgent", "claude-sonnet-4-5", "full-access");

afterAll(async () => agent?.stop());

const { pageToWindow, clickAt, center } = pagePointer(() => display, () => desktop);
interface Box {
  readonly x: number;
  readonly y: number;
  readonly width: number;
  readonly height: number;
}
const boxOf = (selector: string) =>
  desktop.exec<Box | null>("const r = document.querySelector(arguments[0])?.getBoundingClientRect(); return r ? { x: r.x, y: r.y, width: r.width, height: r.height } : null", selector);
/** How many pixels of a box of the main page, as the display shows it, pass `test`. */
const pixelsIn = async (box: Box, test: (red: number, green: number, blue: number) => boolean): Promise<number> => {
  const [window] = await kavriWindows(display);
  const [x, y] = (await pageToWindow())(box.x, box.y);
  const crop = `${Math.round(box.width)}x${Math.round(box.height)}+${x}+${y}`;
  const { stdout } = await run("import", ["-display", display, "-window", window!, "-crop", crop, "-depth", "8", "rgb:-"], { encoding: "buffer", maxBuffer: 16 << 20 });
  const rgb = stdout as unknown as Buffer;
  let count = 0;
  for (let at = 0; at + 2 < rgb.length; at += 3) if (test(rgb[at]!, rgb[at + 1]!, rgb[at + 2]!)) count += 1;
  return count;
};
const frames = () => desktop.execAsync("const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(() => done(null))));");
const address = () => desktop.exec<string | null>("return document.querySelector('[data-preview-url-input]')?.value ?? null");
/** Waits for the error notice to stand still (it slides in). */
const noticeInPlace = async () => {
  await waitFor(
    "the notice in place",
    async () => ((await desktop.exec<number>("return document.querySelector(arguments[0]).getAnimations({ subtree: true }).length", TOAST)) === 0 ? true : undefined),
    10_000,
  );
  await frames();
};
const PAGE_SLOT = "[data-testid=preview-panel] [data-browser-surface-slot]";
const TOAST = "[data-slot=toast-viewport] [data-type=error]";

describe("the desktop's browser tabs", () => {
  it("keeps the page on screen under a notice, which is drawn over it and takes the pointer", async () => {
    // The user opens the browser in the thread's right panel and loads a page that is green all over.
    await pageToWindow();
    await clickAt(...(await center("button[aria-label='Toggle right panel']")));
    await clickAt(...(await center("[data-testid=right-panel-picker] button")));
    await waitFor("the browser's address field", async () => ((await address()) !== null ? true : undefined), 30_000);
    await clickAt(...(await center("[data-preview-url-input]")));
    await xdotool(display, ["key", "ctrl+a"]);
    await xdotool(display, ["type", "--delay", "5", `${pages.url}green.html`]);
    await xdotool(display, ["key", "Return"]);
    await waitFor("the page served", async () => (pages.served.includes("/green.html") ? true : undefined), 15_000);
    const page = (await waitFor("the page's slot", () => boxOf(PAGE_SLOT).then((box) => (box && box.width > 100 ? box : undefined)), 15_000))!;
    await waitFor("the page drawn", async () => ((await pixelsIn(page, isGreen)) > page.width * page.height * 0.9 ? true : undefined), 15_000);

    // The desktop has no separate preview window: asking for one from the browser's menu raises an error notice.
    await clickAt(...(await center("[aria-label='Preview menu']")));
    const item = await waitFor(
      "the menu's entry",
      async () =>
        (await desktop.exec<[number, number] | null>(
          "const found = [...document.querySelectorAll('[role=menuitem]')].find((e) => e.textContent.trim() === 'Open separate preview window'); const r = found?.getBoundingClientRect(); return r && r.width > 0 ? [r.x + r.width / 2, r.y + r.height / 2] : null",
        )) ?? undefined,
      10_000,
    );
    await clickAt(...item);
    await waitFor("the notice", async () => ((await boxOf(TOAST)) ? true : undefined), 10_000);
    const text = await desktop.exec<string>("return document.querySelector(arguments[0]).textContent", TOAST);
    expect(text).toContain("Unable to update popped-out preview");
    await waitFor("the menu gone", async () => ((await desktop.exec<number>("return document.querySelectorAll('[role=menu]').length")) === 0 ? true : undefined), 10_000);
    await noticeInPlace();
    const toast = (await boxOf(TOAST))!;
    // The notice lies over the page's top right.
    const overlap = {
      x: Math.max(toast.x, page.x),
      y: Math.max(toast.y, page.y),
      width: Math.min(toast.x + toast.width, page.x + page.width) - Math.max(toast.x, page.x),
      height: Math.min(toast.y + toast.height, page.y + page.height) - Math.max(toast.y, page.y),
    };
    expect(overlap.width).toBeGreaterThan(20);
    expect(overlap.height).toBeGreaterThan(20);

    // The page stays on screen around the notice, and the notice is drawn over the page.
    const drawn = await waitFor(
      "the page around the notice",
      async () => {
        const green = await pixelsIn(page, isGreen);
        const underNotice = await pixelsIn({ x: overlap.x + 6, y: overlap.y + 6, width: overlap.width - 12, height: overlap.height - 12 }, isGreen);
        return green > page.width * page.height - overlap.width * overlap.height * 1.5 && underNotice === 0 ? { green, underNotice } : undefined;
      },
      10_000,
    ).catch(async (error: unknown) => {
      await captureDrawn(desktop, display, "preview-toast-over-page-failed");
      throw error;
    });
    expect(drawn.underNotice).toBe(0);
    expect(await desktop.exec<boolean>("return document.querySelector('[data-hosted-browser]').hasAttribute('data-page-covered')")).toBe(false);
    await captureDrawn(desktop, display, "preview-toast-over-page");

    // The notice takes the pointer where it lies over the page: its dismiss button closes it.
    await clickAt(...(await center(`${TOAST} [data-slot=toast-close]`)));
    await waitFor("the notice gone", async () => ((await boxOf(TOAST)) ? undefined : true), 10_000);
    await waitFor("the whole page back", async () => ((await pixelsIn(page, isGreen)) > page.width * page.height * 0.9 ? true : undefined), 10_000);
    await captureDrawn(desktop, display, "preview-toast-dismissed");

    // Floated over the chat, the page stays on screen under a strip button's tooltip and under the notice that
    // button raises.
    await clickAt(...(await center("button[aria-label='Float preview over chat']")));
    const PLAYER = "[data-preview-mini-player] [data-browser-surface-slot]";
    const player = (await waitFor("the floating player", () => boxOf(PLAYER).then((box) => (box && box.width > 50 ? box : undefined)), 10_000))!;
    const pageCovered = () => desktop.exec<boolean>("return document.querySelector('[data-hosted-browser]').hasAttribute('data-page-covered')");
    // The panel's tall page, scaled down into the player, fills a third of it.
    const drawnInPlayer = () => pixelsIn(player, isGreen);
    await waitFor("the page in the player", async () => ((await drawnInPlayer()) > player.width * player.height * 0.3 ? true : undefined), 10_000);
    // The strip's buttons show while the pointer is over it, in its band above the page.
    const [window] = await kavriWindows(display);
    const [hx, hy] = (await pageToWindow())(player.x + 10, player.y - 14);
    await xdotool(display, ["mousemove", "--window", window!, String(hx), String(hy)]);
    const popOut = await center("button[aria-label='Pop preview into separate window']");
    const [px, py] = (await pageToWindow())(...popOut);
    await xdotool(display, ["mousemove", "--window", window!, String(px), String(py)]);
    await waitFor("the tooltip", async () => ((await desktop.exec<number>("return document.querySelectorAll('[data-slot=tooltip-popup]').length")) > 0 ? true : undefined), 10_000);
    await frames();
    expect(await pageCovered()).toBe(false);
    expect(await drawnInPlayer()).toBeGreaterThan(player.width * player.height * 0.3);
    await captureDrawn(desktop, display, "preview-player-tooltip");
    await xdotool(display, ["click", "1"]);
    await waitFor("the player's notice", async () => ((await boxOf(TOAST)) ? true : undefined), 10_000);
    await noticeInPlace();
    expect(await pageCovered()).toBe(false);
    expect(await drawnInPlayer()).toBeGreaterThan(0);
    await captureDrawn(desktop, display, "preview-player-toast");
    await clickAt(...(await center(`${TOAST} [data-slot=toast-close]`)));
    await waitFor("the player's notice gone", async () => ((await boxOf(TOAST)) ? undefined : true), 10_000);
    await clickAt(...(await center("button[aria-label='Close floating preview']")));
  }, 120_000);

  it(
    "stops an agent that keeps opening tabs at the thread's bound, and the user's next Browser tab with a notice",
    async () => {
      const busy = await newThread("Many tabs");
      const open = { tool: "preview_open", input: { url: `${pages.url}news.html`, reuseExistingTab: false, open: false } };
      const results = await previewToolTurn(server, busy, Array.from({ length: 9 }, () => open));
      for (const result of results.slice(0, 8)) expect(JSON.parse(result)).toMatchObject({ available: true, url: `${pages.url}news.html` });
      expect(results[8]).toMatch(/ This thread already has 8 browser tabs open, the most it allows; close one to open another\.$/);

      // The user adds a Browser tab to the thread's panel: refused, and told why.
      await openThread(busy);
      await waitFor("the thread's panel", async () => ((await desktop.exec<number>("return document.querySelectorAll(\"[role='textbox']\").length")) > 0 ? true : undefined), 30_000);
      const shown = (selector: string) => desktop.exec<number>("return [...document.querySelectorAll(arguments[0])].filter((e) => e.getBoundingClientRect().width > 0).length", selector);
      if ((await shown("[data-testid='right-panel-add'], [data-testid=right-panel-picker]")) === 0) await clickAt(...(await center("button[aria-label='Toggle right panel']")));
      await waitFor("the panel", async () => ((await shown("[data-testid='right-panel-add'], [data-testid=right-panel-picker]")) > 0 ? true : undefined), 10_000);
      if ((await shown("[data-testid=right-panel-picker]")) > 0) await clickAt(...(await center("[data-testid=right-panel-picker] button")));
      else {
        await clickAt(...(await center("[data-testid='right-panel-add']")));
        const entry = await waitFor(
          "the Browser entry",
          async () =>
            (await desktop.exec<[number, number] | null>(
              "const found = [...document.querySelectorAll('[role=menuitem]')].find((e) => e.textContent.trim() === 'Browser'); const r = found?.getBoundingClientRect(); return r && r.width > 0 ? [r.x + r.width / 2, r.y + r.height / 2] : null",
            )) ?? undefined,
          10_000,
        );
        await clickAt(...entry);
      }
      await waitFor("the notice", async () => ((await boxOf(TOAST)) ? true : undefined), 10_000);
      const notice = await desktop.exec<string>("return document.querySelector(arguments[0]).textContent", TOAST);
      expect(notice).toContain("Unable to open browser tab");
      expect(notice).toContain("This thread already has 8 browser tabs open, the most it allows; close one to open another.");
      await noticeInPlace();
      await captureDrawn(desktop, display, "preview-tab-bound");
      await clickAt(...(await center(`${TOAST} [data-slot=toast-close]`)));
      await waitFor("the notice gone", async () => ((await boxOf(TOAST)) ? undefined : true), 10_000);

      // Deleting the thread closes its tabs on the server too: they would count against its bound unseen.
      expect(await serverTabs(busy)).toHaveLength(8);
      await send(server, { type: "thread.delete", commandId: randomUUID(), threadId: busy });
      await waitFor("the deleted thread's tabs closed", async () => ((await serverTabs(busy)).length === 0 ? true : undefined), 10_000);
    },
    TURN_TIMEOUT_MS * 2,
  );

  it(
    "lets an agent work in two tabs by their ids, tells it of the tab the user closed, and waits while the user clicks for it",
    async () => {
      const shared = await newThread("Two tabs");
      await openThread(shared);
      await waitFor("the thread", async () => ((await desktop.exec<number>("return document.querySelectorAll(\"[role='textbox']\").length")) > 0 ? true : undefined), 30_000);
      const news = `${pages.url}news.html`;
      const form = `${pages.url}form.html`;
      const [first, second, current] = await previewToolTurn(server, shared, [
        { tool: "preview_open", input: { url: news } },
        { tool: "preview_open", input: { url: form, reuseExistingTab: false } },
        { tool: "preview_status" },
      ]);
      const a = (JSON.parse(first!) as { tabId: string }).tabId;
      const b = (JSON.parse(second!) as { tabId: string }).tabId;
      expect(JSON.parse(first!)).toMatchObject({ available: true, url: news, title: "News", loading: false });
      expect(JSON.parse(second!)).toMatchObject({ available: true, url: form, title: "Form", loading: false });
      expect(a).not.toBe(b);
      // Without a tab id the agent works in the tab it opened last.
      expect(JSON.parse(current!)).toMatchObject({ tabId: b, url: form });
      await captureDrawn(desktop, display, "preview-agent-two-tabs");

      // Each call goes to the tab it names.
      const [snapshot, clicked, read, typed, value, moved, status] = await previewToolTurn(server, shared, [
        { tool: "preview_snapshot", input: { tabId: a } },
        { tool: "preview_click", input: { tabId: a, locator: "text=More" } },
        { tool: "preview_evaluate", input: { tabId: a, expression: "document.getElementById('news').textContent" } },
        { tool: "preview_type", input: { tabId: b, locator: "#name", text: "Ada" } },
        { tool: "preview_evaluate", input: { tabId: b, expression: "[document.getElementById('name').value, document.title]" } },
        { tool: "preview_navigate", input: { tabId: a, url: `${pages.url}green.html` } },
        { tool: "preview_status", input: { tabId: b } },
      ]);
      expect((JSON.parse(snapshot!) as { visibleText: string }).visibleText).toContain("Version 7 ships on Friday.");
      expect([clicked, read, typed]).toEqual(["{}", "Version 8 follows in May.", "{}"]);
      expect(JSON.parse(value!)).toEqual(["Ada", "Form"]);
      expect(JSON.parse(moved!)).toMatchObject({ tabId: a, url: `${pages.url}green.html`, title: "Green" });
      expect(JSON.parse(status!)).toMatchObject({ tabId: b, url: form });
      await captureDrawn(desktop, display, "preview-agent-two-tabs-used");

      // The user opens the panel and closes the agent's Form tab with its tab's close button.
      await clickAt(...(await center("button[aria-label='Toggle right panel']")));
      const tabAt = await center("[data-testid=right-panel-tabs] [role=tab][data-surface-id='browser:" + b + "']");
      await clickAt(...tabAt);
      await clickAt(...(await center("button[aria-label='Close Form']")));
      await waitFor(
        "the tab gone",
        async () => ((await desktop.exec<number>("return document.querySelectorAll(arguments[0]).length", `[data-preview-server-tab='${b}']`)) === 0 ? true : undefined),
        10_000,
      );
      await captureDrawn(desktop, display, "preview-user-closed-tab");
      // The agent is told the tab it names is gone; without a name it works in the tab that is left.
      const [closedStatus, closedClick, left] = await previewToolTurn(server, shared, [
        { tool: "preview_status", input: { tabId: b } },
        { tool: "preview_click", input: { tabId: b, locator: "#sign" } },
        { tool: "preview_status" },
      ]);
      expect(JSON.parse(closedStatus!)).toMatchObject({ tabId: null, url: null, visible: false });
      expect(closedClick).toMatch(new RegExp(`^Preview automation target for click request \\S+ is unavailable on environment \\S+ thread ${shared} \\(tab ${b}, bridge available\\)\\.$`));
      expect(JSON.parse(left!)).toMatchObject({ tabId: a, url: `${pages.url}green.html` });

      // The agent waits for the user to sign in on the page it opened; the user does, with the mouse, in the panel.
      const runtimeA = await waitFor(
        "the agent's page in the panel",
        () => desktop.exec<string | null>("return document.querySelector(`[data-preview-server-tab='${arguments[0]}']`)?.dataset.previewTab ?? null", a).then((id) => id ?? undefined),
        10_000,
      );
      await captureDrawn(desktop, display, "preview-user-closed-tab-later");
      const waited = previewToolTurn(server, shared, [
        { tool: "preview_navigate", input: { tabId: a, url: form } },
        { tool: "preview_wait_for", input: { tabId: a, text: "Signed in by hand", timeoutMs: 30_000 } },
        { tool: "preview_evaluate", input: { tabId: a, expression: "document.getElementById('state').textContent" } },
      ]);
      const onPage = () =>
        desktop.execAsync<string | null>(
          `const done = arguments[arguments.length - 1];
           window.desktopBridge.preview.automation.evaluate(arguments[0], { expression: "document.title" }).then((value) => done(value ?? null), () => done(null));`,
          runtimeA,
        );
      await waitFor("the form in the agent's tab", async () => ((await onPage()) === "Form" ? true : undefined), 20_000);
      const badge = () => desktop.exec<string>("return document.querySelector('[data-testid=preview-control-badge]')?.textContent?.trim() ?? ''");
      await waitFor("the agent's badge", async () => ((await badge()) === "Agent controlling browser" ? true : undefined), 10_000);
      // The badge stands clear of the device toolbar over the agent's fixed-size page.
      const BADGE = "[data-testid=preview-control-badge]";
      const preset = (await boxOf("[aria-label='Browser device preset']"))!;
      const shownBadge = (await boxOf(BADGE))!;
      expect(shownBadge.y).toBeGreaterThanOrEqual(preset.y + preset.height);
      await captureDrawn(desktop, display, "preview-agent-waits-for-user");
      // The user lets the page fill the panel: the badge lies over the page now, and is seen there.
      await clickAt(...(await center("[aria-label='Close device toolbar']")));
      const overPage = await waitFor(
        "the badge over the filling page",
        async () => {
          const at = await boxOf(BADGE);
          const page = await boxOf(PAGE_SLOT);
          if (!at || !page || at.y > page.y + 20) return undefined;
          const inner = { x: at.x + 2, y: at.y + 2, width: at.width - 4, height: at.height - 4 };
          return (await pixelsIn(inner, isGreen)) === 0 && (await pixelsIn(page, isGreen)) > page.width * page.height * 0.8 ? at : undefined;
        },
        10_000,
      ).catch(async (error: unknown) => {
        await captureDrawn(desktop, display, "preview-badge-over-page-failed");
        throw error;
      });
      expect(overPage.width).toBeGreaterThan(40);
      await captureDrawn(desktop, display, "preview-agent-badge-over-page");
      // The user signs in: a click on the page's button, below the badge.
      const page = (await boxOf(PAGE_SLOT))!;
      await clickAt(page.x + 120, page.y + 60);
      const [navigated, signed, state] = await waited;
      expect(JSON.parse(navigated!)).toMatchObject({ tabId: a, url: form });
      expect(signed).toBe("{}");
      expect(state).toBe("Signed in by hand");
      await captureDrawn(desktop, display, "preview-user-signed-in");

      // The agent waits on its page for what never comes; the user closes that tab: the wait ends, and says why.
      const abandoned = previewToolTurn(server, shared, [{ tool: "preview_wait_for", input: { tabId: a, text: "never on this page", timeoutMs: 60_000 } }]);
      await waitFor("the agent's wait", async () => ((await badge()) === "Agent controlling browser" ? true : undefined), 20_000);
      await clickAt(...(await center("button[aria-label='Close Form']")));
      const [ended] = await abandoned;
      expect(ended).toMatch(new RegExp(`^Preview automation waitFor request \\S+ failed on environment \\S+ thread ${shared} \\(tab ${a}\\): The tab was closed while the operation ran\\.$`));
      await captureDrawn(desktop, display, "preview-user-closed-waited-tab");
    },
    TURN_TIMEOUT_MS * 3,
  );

  it(
    "answers a wait of the tools' longest time with the tool's own outcome, not the agent program's time-out",
    async () => {
      const patient = await newThread("Long wait");
      const [opened, waited] = await previewToolTurn(server, patient, [
        { tool: "preview_open", input: { url: `${pages.url}news.html`, open: false } },
        { tool: "preview_wait_for", input: { text: "never on this page", timeoutMs: 60_000 } },
      ]);
      expect(JSON.parse(opened!)).toMatchObject({ title: "News" });
      expect(waited).toMatch(new RegExp(`^Preview automation waitFor request \\S+ failed on environment \\S+ thread ${patient} \\(tab \\S+\\): Conditions did not match before the timeout\\.$`));
    },
    TURN_TIMEOUT_MS + 70_000,
  );
});
