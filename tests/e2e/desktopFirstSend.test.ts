// A new thread's first message in `kavri-desktop` on a private X display, with the embedded server running the real
// `claude` against the loopback Messages API stand-in: the user opens a new thread from the sidebar, types a prompt
// and presses Enter. The draft hands over to the thread's own address (inside a route transition where the view is
// composited), the answer comes back, the window stays drawn, and its web process lives through it (WebKitGTK's
// crashed there once, and the window reloaded home).
// A second message's reply holds a TypeScript block, which WebKitGTK's regular expressions highlight token by token.
// With the diff open beside the chat, the caption buttons the page draws sit over the panel's tab strip, so the
// thread header gives their room back to its own actions. The title bars the page draws move the window. On a window
// too narrow for the panel beside the chat, the panel's sheet keeps its own buttons out from under the caption buttons.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { createProject, gitRepository, TURN_TIMEOUT_MS } from "./agentTurns.ts";
import { claudeEnvironment, startMessagesApi, stopMessagesApis } from "./claudeServer.ts";
import { captureDrawn, countPixels, desktopBin, embeddedServer, findElement, kavriWindows, pressKeys, startDesktop, startDisplay, xdotool, type Desktop } from "./desktopHarness.ts";
import { waitFor, type KavriServer } from "./harness.ts";

let display = "";
let stopDisplay: () => Promise<void> = async () => {};
let desktop: Desktop;
let home = "";
let server: KavriServer;

beforeAll(async () => {
  desktopBin();
  ({ display, stop: stopDisplay } = await startDisplay());
  home = await mkdtemp(join(tmpdir(), "kavri-desktop-first-send-"));
  const api = await startMessagesApi(home);
  desktop = await startDesktop({ display, home, env: await claudeEnvironment(home, api) });
  server = await embeddedServer(desktop);
}, 120_000);

afterAll(async () => {
  await desktop?.stop();
  stopMessagesApis();
  if (home) await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  await stopDisplay();
});

const click = async (selector: string, timeoutMs?: number) =>
  desktop.webdriver("POST", `/element/${await findElement(desktop, "css selector", selector, timeoutMs)}/click`, {});
const hash = () => desktop.exec<string>("return location.hash");

describe("a new thread in the desktop window", () => {
  it(
    "sends its first message with Enter and becomes the thread at its own address, the page alive throughout",
    async () => {
      await createProject(server, await gitRepository(), "First send");
      await click("[data-testid='sidebar'] button[aria-label='New thread']", 60_000);
      await waitFor("the draft's address", async () => ((await hash()).startsWith("#/draft/") ? true : undefined), 30_000);
      // while the route's view transition runs, its images lie over the page and take the clicks
      await waitFor(
        "the route's transition to end",
        async () => ((await desktop.exec<boolean>("return document.documentElement.hasAttribute('data-route-transition')")) ? undefined : true),
        30_000,
      );
      await click("[data-testid='thread-composer'] [data-testid='composer-editor']", 30_000);
      await pressKeys(desktop, ..."Please run kavri-listing", "\uE007");
      const threadAddress = `#/${encodeURIComponent(server.environmentId)}/`;
      await waitFor("the thread's own address", async () => ((await hash()).startsWith(threadAddress) ? true : undefined), TURN_TIMEOUT_MS);
      await waitFor(
        "the answer in the thread",
        async () => ((await desktop.exec<string>("return document.querySelector('[data-testid=thread-route]')?.textContent ?? ''")).includes("The listing has 40 lines.") ? true : undefined),
        TURN_TIMEOUT_MS,
      );
      await captureDrawn(desktop, display, "first-send-thread");
      // Drawn, not a blank window, after the route changes: without a graphics device the page is painted on the
      // processor, where this WebKit leaves the whole view white after a view transition.
      const [mainWindow] = await kavriWindows(display);
      const drawn = async (test: (red: number, green: number, blue: number) => boolean) => countPixels(display, mainWindow!, test);
      expect(await drawn((red, green, blue) => red < 120 && green < 120 && blue < 120)).toBeGreaterThan(500);
      expect(await drawn((red, green, blue) => red > 200 && green > 200 && blue > 200)).toBeGreaterThan(500);
      expect(await hash()).not.toContain("/draft/");
      expect(await desktop.log()).not.toContain("web process ended");
    },
    TURN_TIMEOUT_MS * 2,
  );

  it(
    "highlights a reply's TypeScript block token by token",
    async () => {
      await click("[data-testid='thread-composer'] [data-testid='composer-editor']", 30_000);
      await pressKeys(desktop, ..."Now kavri-links please", "\uE007");
      const colours = () =>
        desktop.exec<string[]>(
          "const code = document.querySelector('[data-testid=thread-route] .chat-markdown-shiki code'); return code ? [...code.querySelectorAll('span[style]')].map((span) => span.style.color) : []",
        );
      // The block shows plain first and highlighted once its grammar has loaded; on a loaded machine the first try can
      // hit the per-line time limit, and the block is highlighted again. Keyword, name, string and number each come in
      // a colour of their own; a grammar the engine failed on paints the whole line in its first token's colour.
      const seen = await waitFor(
        "the code block's colours",
        async () => {
          const read = new Set(await colours());
          return read.size >= 4 ? read : undefined;
        },
        TURN_TIMEOUT_MS,
      );
      await captureDrawn(desktop, display, "first-send-code-block");
      expect(seen.size).toBeGreaterThanOrEqual(4);
    },
    TURN_TIMEOUT_MS * 2,
  );

  it(
    "with the diff open beside it, the thread header shows its actions and the panel's strip keeps the caption buttons' room",
    async () => {
      const chrome = () =>
        desktop.exec<{ header: string; actions: number; strip: string | null }>(`
          const header = document.querySelector("[data-chat-column] header");
          const strip = document.querySelector("[data-testid=right-panel-tabs] > div");
          return {
            header: getComputedStyle(header).paddingRight,
            actions: header.querySelector("[data-header-actions]").getBoundingClientRect().width,
            strip: strip && getComputedStyle(strip).paddingRight,
          };`);
      // the panel closed: the header keeps the room for the caption buttons over its corner
      expect(await chrome()).toMatchObject({ header: "140px", strip: null });
      const control = "\uE009";
      await desktop.webdriver("POST", "/actions", {
        actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: control }, { type: "keyDown", value: "d" }, { type: "keyUp", value: "d" }, { type: "keyUp", value: control }] }],
      });
      await findElement(desktop, "css selector", "[data-testid='diff-panel']", 30_000);
      const open = await chrome();
      await captureDrawn(desktop, display, "first-send-diff-beside");
      expect({ header: open.header, strip: open.strip }).toEqual({ header: "16px", strip: "140px" });
      expect(open.actions).toBeGreaterThan(80);
    },
    TURN_TIMEOUT_MS,
  );

  it(
    "the thread header, the sidebar's header and the panel's tab strip move the window; a strip that stops being a title bar does not",
    async () => {
      const REGIONS = { header: "[data-chat-column] header", sidebar: "[data-slot=sidebar-chrome-header]", strip: "[data-testid=right-panel-tabs] > div" };
      const stamped = () =>
        desktop.exec<Record<string, boolean>>(
          `return Object.fromEntries(Object.entries(${JSON.stringify(REGIONS)}).map(([name, selector]) => [name, document.querySelector(selector)?.hasAttribute("data-kavri-drag-region") ?? false]))`,
        );
      expect(await stamped()).toEqual({ header: true, sidebar: true, strip: true });

      // Where the page's pixels lie in the window: the page reads the pointer that the display moves.
      const [window] = await kavriWindows(display);
      await desktop.exec("window.__seen = null; addEventListener('mousemove', (event) => { window.__seen = [event.clientX, event.clientY]; }); return true");
      await xdotool(display, ["mousemove", "--window", window!, "600", "400"]);
      const seen = await waitFor("the page's pointer", async () => (await desktop.exec<[number, number] | null>("return window.__seen")) ?? undefined, 10_000);
      const header = await desktop.exec<{ left: number; top: number; height: number }>(`const r = document.querySelector("${REGIONS.header}").getBoundingClientRect(); return { left: r.left, top: r.top, height: r.height }`);
      const x = Math.round(header.left + 8 + 600 - seen[0]);
      const y = Math.round(header.top + header.height / 2 + 400 - seen[1]);
      const position = async () => (await xdotool(display, ["getwindowgeometry", window!])).match(/Position: (-?\d+),(-?\d+)/)!.slice(1).map(Number);
      const before = await position();
      // Pressing the header's padding and pulling moves the window. The shell begins the move once the page's press
      // has reached it, so the pointer goes on pulling until the window follows.
      await xdotool(display, ["mousemove", "--window", window!, String(x), String(y), "mousedown", "1"]);
      let steps = 0;
      const after = await waitFor(
        "the window's move",
        async () => {
          if (steps < 40) {
            await xdotool(display, ["mousemove_relative", "20", "10"]);
            steps += 1;
          }
          const now = await position();
          return now[0] !== before[0] || now[1] !== before[1] ? now : undefined;
        },
        20_000,
      );
      await xdotool(display, ["mouseup", "1"]);
      // with the pointer, in the pointer's direction; the steps made before the shell began the move are not counted
      const [dx, dy] = [after[0]! - before[0]!, after[1]! - before[1]!];
      expect(dx).toBeGreaterThan(0);
      expect(dx).toBeLessThanOrEqual(20 * steps);
      expect(dx).toBe(2 * dy);
      await xdotool(display, ["windowmove", window!, String(before[0]), String(before[1])]);

      // An element that loses the class stops moving the window, with all it holds: so does the panel's tab strip,
      // a title bar only beside the chat, when the panel turns into a sheet.
      await desktop.exec(`document.querySelector("${REGIONS.strip}").classList.remove("drag-region"); return true`);
      const left = () => desktop.exec<number>(`const strip = document.querySelector("${REGIONS.strip}"); return [strip, ...strip.querySelectorAll("*")].filter((e) => e.hasAttribute("data-kavri-drag-region")).length`);
      await waitFor("the strip's region gone", async () => ((await left()) === 0 ? true : undefined), 10_000);
      expect((await stamped()).header).toBe(true);
    },
    TURN_TIMEOUT_MS,
  );

  it(
    "the settings title bar moves the window and keeps Restore defaults clear of the caption buttons",
    async () => {
      await desktop.exec("location.hash = '#/settings/general'; return true");
      await findElement(desktop, "xpath", "//button[contains(., 'Restore defaults')]", 30_000);
      const bar = await desktop.exec<{ stamped: boolean; restoreRight: number; controlsLeft: number }>(`
        const header = document.querySelector("[data-testid=settings-frame] > header");
        const restore = [...header.querySelectorAll("button")].find((button) => button.textContent.includes("Restore defaults"));
        return {
          stamped: header.hasAttribute("data-kavri-drag-region"),
          restoreRight: restore.getBoundingClientRect().right,
          controlsLeft: document.querySelector("[data-desktop-window-controls]").getBoundingClientRect().left,
        };`);
      await captureDrawn(desktop, display, "settings-title-bar");
      expect(bar.stamped).toBe(true);
      expect(bar.restoreRight).toBeLessThanOrEqual(bar.controlsLeft);
    },
    TURN_TIMEOUT_MS,
  );

  it(
    "on a window too narrow for the panel beside the chat, the panel's sheet keeps its buttons clear of the caption buttons",
    async () => {
      // back from the settings to the thread, its diff still open
      await desktop.exec("history.back(); return true");
      await findElement(desktop, "css selector", "[data-testid='diff-panel']", 30_000);
      const [window] = await kavriWindows(display);
      const size = async () => (await xdotool(display, ["getwindowgeometry", window!])).match(/Geometry: (\d+)x(\d+)/)!.slice(1).map(Number);
      const before = await size();
      // Asked for less, the window stops at its smallest size, where the panel slides in as a sheet over the chat.
      await xdotool(display, ["windowsize", window!, "600", "400"]);
      await findElement(desktop, "css selector", "[role=dialog][aria-label='Right panel'] [data-testid='right-panel-tabs']", 30_000);
      const sheet = () =>
        desktop.exec<{ strip: string; buttonsRight: number; controlsLeft: number; toggle: [number, number] }>(`
          const strip = document.querySelector("[role=dialog][aria-label='Right panel'] [data-testid=right-panel-tabs] > div");
          const buttons = [...strip.querySelectorAll("button")].filter((button) => !button.closest("[role=tablist]"));
          const toggle = buttons.find((button) => button.getAttribute("aria-label") === "Toggle right panel").getBoundingClientRect();
          return {
            strip: getComputedStyle(strip).paddingRight,
            buttonsRight: Math.max(...buttons.map((button) => button.getBoundingClientRect().right)),
            controlsLeft: document.querySelector("[data-desktop-window-controls]").getBoundingClientRect().left,
            toggle: [toggle.left + toggle.width / 2, toggle.top + toggle.height / 2],
          };`);
      const shown = await waitFor("the sheet in place", async () => {
        const read = await sheet();
        return read.strip === "140px" ? read : undefined;
      }, 10_000);
      await captureDrawn(desktop, display, "first-send-narrow-sheet");
      expect(shown.buttonsRight).toBeLessThanOrEqual(shown.controlsLeft);

      // The user presses the sheet's own toggle with the pointer: the sheet closes, the window stays.
      await desktop.exec("window.__seen = null; addEventListener('mousemove', (event) => { window.__seen = [event.clientX, event.clientY]; }); return true");
      await xdotool(display, ["mousemove", "--window", window!, "300", "300"]);
      const seen = await waitFor("the page's pointer", async () => (await desktop.exec<[number, number] | null>("return window.__seen")) ?? undefined, 10_000);
      const [x, y] = [Math.round(shown.toggle[0] + 300 - seen[0]), Math.round(shown.toggle[1] + 300 - seen[1])];
      await xdotool(display, ["mousemove", "--window", window!, String(x), String(y), "click", "1"]);
      await waitFor(
        "the sheet closed",
        async () => ((await desktop.exec<number>("return document.querySelectorAll(\"[role=dialog][aria-label='Right panel']:not([hidden])\").length")) === 0 ? true : undefined),
        10_000,
      );
      expect(desktop.process.exitCode).toBeNull();
      expect(await kavriWindows(display)).toContain(window);
      await xdotool(display, ["windowsize", window!, String(before[0]), String(before[1])]);
    },
    TURN_TIMEOUT_MS,
  );
});
