// An agent drives the in-app browser: `kavri-desktop` on a private X display, its embedded server running the real
// `claude` against the loopback Messages API stand-in, pages served by `python3 -m http.server`. First an agent in a
// fresh thread, with the right panel closed, opens a local page itself, reads it, clicks and says what it read, then
// works through every other tool (an environment-port target, a resize, a missed wait, an off-page click). Then the
// user opens a thread's Browser tab and loads the page; the agent's preview_status and preview_click go through the
// server's MCP endpoint to the interface's automation host, which clicks in the desktop's page. An agent of a thread
// without a tab is told so. On a narrow window the tab shows in the panel's sheet.
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { answerText, createProject, createThread, finished, gitRepository, sendTurn, TURN_TIMEOUT_MS, waitForThread } from "./agentTurns.ts";
import { capture, desktopBin, findElement, kavriWindows, pressKeys, previewToolTurn, startAgentDesktop, xdotool, type AgentDesktop, type Desktop } from "./desktopHarness.ts";
import { waitFor, type KavriServer } from "./harness.ts";

const delay = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));
const AGENT_PAGE = `<!doctype html><html><head><title>Opened by the agent</title></head><body style="font:16px sans-serif;padding:24px">
<h1>Release notes</h1><p id="news">Version 7 ships on Friday.</p>
<button id="go" style="font-size:20px;padding:12px 28px" onclick="document.getElementById('state').textContent = 'clicked'">Go</button>
<p id="state">waiting</p><input id="name" aria-label="Name"></body></html>`;
const OTHER_PAGE = `<!doctype html><html><head><title>Second page</title></head><body><p>Reached through the port.</p></body></html>`;
const PAGE = `<!doctype html><html><head><title>Agent page</title></head><body style="font:16px sans-serif;padding:24px">
<button id="go" style="font-size:20px;padding:12px 28px" onclick="document.getElementById('state').textContent = 'clicked'">Go</button>
<p id="state">waiting</p></body></html>`;

let display = "";
let agent: AgentDesktop | undefined;
let pageUrl = "";
let pagePort = 0;
/** The paths the page server was asked for, in order. */
let served: readonly string[] = [];
let desktop: Desktop;
let server: KavriServer;

beforeAll(async () => {
  desktopBin();
  agent = await startAgentDesktop("agent", { "index.html": PAGE, "page.html": AGENT_PAGE, "other.html": OTHER_PAGE });
  ({ display, desktop, server } = agent);
  ({ url: pageUrl, port: pagePort, served } = agent.pages);
}, 120_000);

afterAll(async () => agent?.stop());

const element = (using: "css selector" | "xpath", value: string, timeoutMs?: number) => findElement(desktop, using, value, timeoutMs);
const keys = (...values: string[]) => pressKeys(desktop, ...values);

/** A bridge call in the main page, as the interface makes it. */
const bridge = <T,>(path: string, ...args: unknown[]) =>
  desktop.execAsync<{ ok: boolean; value?: T; error?: unknown }>(
    `const done = arguments[arguments.length - 1];
     const method = arguments[0].split(".").reduce((at, key) => at[key], window.desktopBridge.preview);
     Promise.resolve().then(() => method(...arguments[1])).then((value) => done({ ok: true, value: value ?? null }), (error) => done({ ok: false, error }));`,
    path,
    args,
  );

/** A turn whose agent calls the given preview tools in order; the texts of their results. */
const toolTurn = (threadId: string, steps: ReadonlyArray<{ tool: string; input?: unknown }>) => previewToolTurn(server, threadId, steps);

describe("an agent in the desktop's browser", () => {
  it(
    "opens a local page itself in a fresh thread with the panel closed, reads it, clicks and answers with what it read",
    async () => {
      const projectId = await createProject(server, await gitRepository(), "Agent browsing");
      const threadId = await createThread(server, projectId, "claudeAgent", "claude-sonnet-4-5", "full-access");
      await desktop.exec("location.hash = arguments[0]", `#/${encodeURIComponent(server.environmentId)}/${encodeURIComponent(threadId)}`);
      await element("xpath", "//*[@role='textbox']", 60_000);
      // Nothing of the browser is open: no panel, no tab, no player.
      expect(await desktop.exec<number>("return document.querySelectorAll('[data-testid=preview-panel], [data-preview-mini-player]').length")).toBe(0);
      await capture(display, "agent-browse-before");

      const page = `${pageUrl}page.html`;
      const [opened, snapshot, click, after] = await toolTurn(threadId, [
        { tool: "preview_open", input: { url: page } },
        { tool: "preview_snapshot" },
        { tool: "preview_click", input: { locator: "text=Go" } },
        { tool: "preview_evaluate", input: { expression: "document.getElementById('state').textContent" } },
      ]);
      expect(JSON.parse(opened!)).toMatchObject({ available: true, url: page, title: "Opened by the agent", loading: false });
      const read = JSON.parse(snapshot!) as { visibleText: string; interactiveElements: Array<{ name: string }> };
      expect(read.visibleText).toContain("Version 7 ships on Friday.");
      expect(read.interactiveElements.map((entry) => entry.name)).toContain("Go");
      expect(click).toBe("{}");
      expect(after).toBe("clicked");
      expect(served).toContain("/page.html");
      // The agent's tab floats over the chat; the right panel stayed closed.
      await waitFor("the floating player with the page", async () => ((await desktop.exec<number>("return document.querySelectorAll('[data-preview-mini-player]').length")) === 1 ? true : undefined), 10_000);
      expect(await desktop.exec<number>("return document.querySelectorAll('[data-testid=preview-panel]').length")).toBe(0);
      await delay(300);
      await capture(display, "agent-browse-opened");

      // The other tools work on that tab too.
      const results = await toolTurn(threadId, [
        { tool: "preview_navigate", input: { target: { kind: "environment-port", port: pagePort, path: "/other.html" } } },
        { tool: "preview_resize", input: { mode: "freeform", width: 800, height: 600 } },
        { tool: "preview_status" },
        { tool: "preview_wait_for", input: { text: "never on this page", timeoutMs: 1000 } },
        { tool: "preview_click", input: { x: 5000, y: 5000 } },
        { tool: "preview_navigate", input: { url: page } },
        { tool: "preview_type", input: { locator: "#name", text: "Ada" } },
        { tool: "preview_press", input: { key: "Enter" } },
        { tool: "preview_scroll", input: { deltaY: 40 } },
        { tool: "preview_set_appearance", input: { colorScheme: "dark" } },
        { tool: "preview_evaluate", input: { expression: "[document.getElementById('name').value, getComputedStyle(document.documentElement).colorScheme, innerWidth, innerHeight]" } },
      ]);
      const [portNavigated, resized, status, missed, offPage, , typed, pressed, scrolled, appearance, facts] = results;
      expect(JSON.parse(portNavigated!)).toMatchObject({ available: true, url: `http://127.0.0.1:${pagePort}/other.html`, title: "Second page", loading: false });
      expect(served).toContain("/other.html");
      expect(JSON.parse(resized!)).toMatchObject({ setting: { _tag: "freeform", width: 800, height: 600 }, viewport: { width: 800, height: 600 } });
      // The interface and the agent agree on the page's size.
      expect(JSON.parse(status!)).toMatchObject({ viewportSetting: { _tag: "freeform", width: 800, height: 600 }, viewport: { width: 800, height: 600 } });
      expect(missed).toMatch(/^Preview automation waitFor request \S+ failed on environment \S+ thread \S+ \(tab \S+\): Conditions did not match before the timeout\.$/);
      expect(offPage).toMatch(/: The point \(5000, 5000\) is outside the page's viewport of 800 x 600 CSS pixels\.$/);
      expect([typed, pressed, scrolled]).toEqual(["{}", "{}", "{}"]);
      expect(JSON.parse(appearance!)).toMatchObject({ colorScheme: "dark" });
      expect(JSON.parse(facts!)).toEqual(["Ada", "dark", 800, 600]);
      await capture(display, "agent-browse-tools");
    },
    TURN_TIMEOUT_MS * 3,
  );

  it(
    "clicks the page the user opened, shows its cursor there and answers the click as {}",
    async () => {
      const projectId = await createProject(server, await gitRepository(), "Agent page");
      const threadId = await createThread(server, projectId, "claudeAgent", "claude-sonnet-4-5", "full-access");

      // The user opens the thread (from the home page, so that nothing of an earlier thread is still on screen), adds
      // the Browser tab beside it and loads the page.
      await desktop.exec("location.hash = '#/'");
      await waitFor("the home page", async () => ((await desktop.exec<number>("return document.querySelectorAll(\"[role='textbox']\").length")) === 0 ? true : undefined), 30_000);
      await desktop.exec("location.hash = arguments[0]", `#/${encodeURIComponent(server.environmentId)}/${encodeURIComponent(threadId)}`);
      await element("xpath", "//*[@role='textbox']", 60_000);
      if ((await desktop.exec<number>("return document.querySelectorAll(\"[data-testid='right-panel-add']\").length")) === 0) {
        await desktop.webdriver("POST", "/actions", {
          actions: [{ type: "key", id: "kb", actions: [{ type: "keyDown", value: "\uE009" }, { type: "keyDown", value: "d" }, { type: "keyUp", value: "d" }, { type: "keyUp", value: "\uE009" }] }],
        });
      }
      // The user reaches the panel's add button by keyboard.
      await desktop.exec("document.querySelector(\"[data-testid='right-panel-add']\").focus()");
      await keys("\uE007");
      // The entry is chosen by keyboard too: a pointer aimed at it while the menu still settles into place can land
      // beside it and close the menu.
      await element("xpath", "//*[@role='menuitem' and normalize-space()='Browser']");
      await desktop.exec("[...document.querySelectorAll(\"[role='menuitem']\")].find((item) => item.textContent.trim() === 'Browser').focus()");
      await keys("\uE007");
      const address = await element("css selector", "[data-preview-url-input]");
      await desktop.webdriver("POST", `/element/${address}/value`, { text: `${pageUrl}\uE007` });
      const runtime = await waitFor(
        "the page to load in the tab",
        async () => {
          const id = await desktop.exec<string>("return document.querySelector('[data-testid=preview-panel] [data-browser-surface-slot]')?.dataset.browserSurfaceSlot ?? ''");
          if (!id) return undefined;
          const status = await bridge<{ url: string | null; loading: boolean }>("automation.status", id);
          return status.ok && status.value?.url === pageUrl && !status.value.loading ? id : undefined;
        },
        30_000,
      );
      await delay(300);
      await capture(display, "preview-agent-before");

      // The browser's "More" menu opens over the page: the native page steps aside while it is open.
      const [mainWindow] = await kavriWindows(display);
      const trigger = await desktop.exec<number[]>(
        "const r = document.querySelector(\"[aria-label='Preview menu']\").getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2];",
      );
      await xdotool(display, ["mousemove", "--window", mainWindow!, String(Math.round(trigger[0]!)), String(Math.round(trigger[1]!)), "click", "1"]);
      await element("xpath", "//*[@role='menuitem' and normalize-space()='Hard reload']");
      const covered = () =>
        desktop.exec<boolean>(
          "return [...document.querySelectorAll('[data-hosted-browser]')].find((e) => e.dataset.hostedBrowser === arguments[0])?.hasAttribute('data-page-covered') ?? false",
          runtime,
        );
      await waitFor("the page to step aside for the menu", async () => ((await covered()) ? true : undefined), 10_000);
      await delay(300);
      await capture(display, "preview-more-menu");
      await keys("\uE00C");
      await waitFor("the page back after the menu", async () => ((await covered()) ? undefined : true), 10_000);
      await delay(300);
      await capture(display, "preview-more-menu-closed");

      // The agent looks at the tab, then clicks "Go".
      await sendTurn(server, threadId, "kavri-preview: look at the page.", "full-access");
      const detail = await waitForThread(server, threadId, "the preview turn to finish", (current) => finished(current) && answerText(current).includes("Click:"));
      const answer = answerText(detail);
      expect(answer).toContain("Click: {}.");
      // The agent controlled the tab while its turn ran; the badge goes with the turn.
      await waitFor("the control badge gone", async () => ((await desktop.exec<number>("return document.querySelectorAll('[data-testid=preview-control-badge]').length")) === 0 ? true : undefined), 10_000);
      const status = JSON.parse(/Preview status: (\{.*\})\. Click:/s.exec(answer)![1]!) as Record<string, unknown>;
      expect(status).toMatchObject({ available: true, visible: true, url: pageUrl, title: "Agent page", loading: false, viewportSetting: { _tag: "fill" } });
      expect(typeof status["tabId"]).toBe("string");
      // The rendered viewport is measured in the page itself, since the desktop draws it outside the document.
      const [width, height] = (await bridge<number[]>("automation.evaluate", runtime, { expression: "[innerWidth, innerHeight]" })).value!;
      expect(status["viewport"]).toEqual({ width, height });

      // The page changed, and the agent's cursor sits on the button's middle.
      expect((await bridge("automation.evaluate", runtime, { expression: "document.getElementById('state').textContent" })).value).toBe("clicked");
      const middle = (await bridge<number[]>("automation.evaluate", runtime, {
        expression: "(() => { const r = document.getElementById('go').getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()",
      })).value!;
      const cursor = await waitFor(
        "the agent's cursor",
        () => desktop.exec<string | null>("return document.querySelector('[data-agent-browser-cursor]')?.style.transform ?? null").then((value) => value ?? undefined),
        10_000,
      );
      const [x, y] = /translate\(([-\d.]+)px, ([-\d.]+)px\)/.exec(cursor)!.slice(1).map(Number);
      expect(Math.abs(x! - middle[0]!)).toBeLessThanOrEqual(1);
      expect(Math.abs(y! - middle[1]!)).toBeLessThanOrEqual(1);
      // The interface's cursor lies under the native page; the one the user sees is drawn inside the page.
      const drawn = (await bridge<string | null>("automation.evaluate", runtime, {
        expression: "document.querySelector('[data-kavri-agent-cursor]')?.style.transform ?? null",
      })).value;
      const [px, py] = /translate\(([-\d.]+)px, ([-\d.]+)px\)/.exec(drawn ?? "")?.slice(1).map(Number) ?? [];
      expect(Math.abs(px! - middle[0]!)).toBeLessThanOrEqual(1);
      expect(Math.abs(py! - middle[1]!)).toBeLessThanOrEqual(1);
      // It stays out of the page's own text and locators.
      expect((await bridge("automation.evaluate", runtime, { expression: "document.documentElement.innerText === document.body.innerText" })).value).toBe(true);
      await capture(display, "preview-agent-clicked");
      // Right after a click the cursor is bright, with its ring.
      expect((await bridge("automation.click", runtime, { x: middle[0], y: middle[1] })).ok).toBe(true);
      await capture(display, "preview-agent-cursor");

      // The page's title reached the server's tab, which names the panel tab after it.
      await waitFor(
        "the panel tab named after the page",
        () =>
          desktop
            .exec<string>("return [...document.querySelectorAll('[role=tab][data-surface-id^=\"browser:\"]')].map((tab) => tab.textContent.trim()).join('|')")
            .then((text) => (text.includes("Agent page") ? text : undefined)),
        10_000,
      );

      // The user clicks into the page, so the keyboard is the native page's, and uses the panel's keys there.
      const slot = await desktop.exec<number[]>(
        "const r = document.querySelector('[data-browser-surface-slot]').getBoundingClientRect(); return [r.right, r.bottom];",
      );
      const [window] = await kavriWindows(display);
      await xdotool(display, ["windowfocus", "--sync", window!]);
      await xdotool(display, ["mousemove", "--window", window!, String(Math.round(slot[0]! - 30)), String(Math.round(slot[1]! - 30)), "click", "1"]);
      await waitFor("the page to have the keyboard", async () => ((await bridge<boolean>("automation.evaluate", runtime, { expression: "document.hasFocus()" })).value ? true : undefined), 10_000);
      const pageWidth = async () => (await bridge<number>("automation.evaluate", runtime, { expression: "innerWidth" })).value!;
      const pill = () => desktop.exec<string>("const p = document.querySelector('[data-testid=preview-zoom-pill]'); return p && p.dataset.shown === 'true' ? p.innerText.trim() : ''");
      await xdotool(display, ["key", "ctrl+equal"]);
      await waitFor("the zoom pill at 110%", async () => ((await pill()) === "110%" ? true : undefined), 10_000);
      // The desktop zoomed the page itself: its CSS width shrinks by the factor once the page has laid out again.
      await waitFor("the page zoomed", async () => (Math.abs((await pageWidth()) - width! / 1.1) <= 1 ? true : undefined), 10_000);
      await capture(display, "preview-page-key-zoom");
      await xdotool(display, ["key", "ctrl+0"]);
      await waitFor("the zoom back at 100%", async () => ((await pageWidth()) === width ? true : undefined), 10_000);
      // Ctrl+L hands the keyboard to the address field, and what the user types next lands there.
      expect(await desktop.exec<boolean>("return document.activeElement?.hasAttribute('data-preview-url-input') ?? false")).toBe(false);
      await xdotool(display, ["key", "ctrl+l"]);
      await waitFor(
        "the address field to take the keyboard",
        () => desktop.exec<boolean>("return document.activeElement?.hasAttribute('data-preview-url-input') ?? false").then((focused) => focused || undefined),
        10_000,
      );
      await xdotool(display, ["type", "abc"]);
      // xdotool returns once X has the keys; the main view takes them in its own time.
      await waitFor("the typed text in the address field", () => desktop.exec<string>("return document.activeElement.value").then((value) => (value.endsWith("abc") ? value : undefined)), 10_000);
      await capture(display, "preview-page-key-address");

      // A second thread has no tab: its agent's status names none, and its click is refused as a missing tab.
      const bare = await createThread(server, projectId, "claudeAgent", "claude-sonnet-4-5", "full-access");
      await sendTurn(server, bare, "kavri-preview: look at the page.", "full-access");
      const refused = answerText(await waitForThread(server, bare, "the tab-less turn to finish", (current) => finished(current) && answerText(current).includes("Click:")));
      expect(refused).toContain('Preview status: {"available":true,"loading":false,"tabId":null,"title":null,"url":null,"visible":false}.');
      expect(refused).toMatch(
        new RegExp(`Click: Preview automation target for click request \\S+ is unavailable on environment ${server.environmentId} thread ${bare} \\(tab unassigned, bridge available\\)\\.\\.$`),
      );

      // On a window too narrow for the panel beside the chat the panel slides in as a sheet: the page shows in it,
      // rather than stepping aside for the sheet it lies in as for an overlay over it.
      const size = (await xdotool(display, ["getwindowgeometry", window!])).match(/Geometry: (\d+)x(\d+)/)!.slice(1);
      await xdotool(display, ["windowsize", window!, "600", "400"]);
      await element("css selector", "[role=dialog][aria-label='Right panel'] [data-testid=preview-panel] [data-browser-surface-slot]");
      // once the sheet has slid in and the overlays were measured where it stands
      await waitFor(
        "the sheet in place",
        async () => ((await desktop.exec<number>("return document.querySelector(\"[role=dialog][aria-label='Right panel']\").getAnimations({ subtree: true }).length")) === 0 ? true : undefined),
        10_000,
      );
      await desktop.execAsync("const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(() => done(null))));");
      expect(await covered()).toBe(false);
      await delay(300);
      await capture(display, "preview-narrow-sheet");
      await xdotool(display, ["windowsize", window!, ...size]);
    },
    TURN_TIMEOUT_MS * 2,
  );
});
