// A page's own navigation in the desktop's browser, done by the user with the display's mouse: `kavri-desktop` on a
// private X display, its embedded server running the real `claude` against the loopback Messages API stand-in (so
// no notice of a missing agent lies over the page), pages served by `python3 -m http.server`. The user opens the browser in the thread's right
// panel, types the page's address, and clicks what the page offers. A link that asks for a new window and a
// script's `window.open` open their page in the tab (there is no other window to show it in), where the user and
// the agents see it. A page's confirm() is a box of the window that the mouse answers, either way.
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { createProject, createThread, gitRepository } from "./agentTurns.ts";
import { capture, captureDrawn, desktopBin, pagePointer, startAgentDesktop, xdotool, type AgentDesktop, type Desktop, type PageServer } from "./desktopHarness.ts";
import { waitFor, type KavriServer } from "./harness.ts";

// Each control fills a known box at the page's top left, so a click lands on it whatever the fonts.
const box = (top: number) => `position:fixed;left:0;top:${top}px;width:240px;height:80px;display:block;margin:0`;
const START = `<!doctype html><html><head><title>Start</title></head><body>
<a id="popup" href="/second.html" target="_blank" style="${box(0)}">Open in a new window</a>
<button id="open" onclick="window.open('/third.html')" style="${box(100)}">window.open</button>
<button id="ask" onclick="document.title = 'answer-' + confirm('Go on?')" style="${box(200)}">confirm</button></body></html>`;
const page = (title: string) => `<!doctype html><html><head><title>${title}</title></head><body><h1>${title}</h1></body></html>`;

let display = "";
let agent: AgentDesktop | undefined;
let desktop: Desktop;
let server: KavriServer;
let pages: PageServer;

beforeAll(async () => {
  desktopBin();
  agent = await startAgentDesktop("navigation", { "start.html": START, "second.html": page("Second"), "third.html": page("Third") });
  ({ display, desktop, server, pages } = agent);
  const projectId = await createProject(server, await gitRepository(), "Navigation");
  const threadId = await createThread(server, projectId, "claudeAgent", "claude-sonnet-4-5", "full-access");
  await desktop.exec("location.hash = arguments[0]", `#/${encodeURIComponent(server.environmentId)}/${encodeURIComponent(threadId)}`);
}, 120_000);

afterAll(async () => agent?.stop());

const { clickAt, center } = pagePointer(() => display, () => desktop);
const address = () => desktop.exec<string | null>("return document.querySelector('[data-preview-url-input]')?.value ?? null");
const shownAt = (url: string) => waitFor(`the tab at ${url}`, async () => ((await address()) === url ? true : undefined), 15_000);
/**
 * A click on a point of the shown tab's page, in its own CSS pixels (the tab is shown at the interface's scale). The
 * panel shows the page's slot once it knows the tab's runtime id, which can come a moment after the address field
 * shows the address.
 */
const clickInPage = async (x: number, y: number) => {
  const slot = await waitFor(
    "the tab's page slot",
    async () =>
      (await desktop.exec<{ left: number; top: number } | null>(
        "const r = document.querySelector('[data-testid=preview-panel] [data-browser-surface-slot]')?.getBoundingClientRect(); return r ? { left: r.left, top: r.top } : null",
      )) ?? undefined,
    10_000,
  );
  await clickAt(slot.left + x, slot.top + y);
};

describe("a page's own navigation in the desktop's browser", () => {
  it("opens a link meant for a new window, and a window.open, in the tab", async () => {
    await clickAt(...(await center("button[aria-label='Toggle right panel']")));
    await clickAt(...(await center("[data-testid=right-panel-picker] button")));
    await waitFor("the browser's address field", async () => ((await address()) !== null ? true : undefined), 30_000);
    await clickAt(...(await center("[data-preview-url-input]")));
    await xdotool(display, ["key", "ctrl+a"]);
    await xdotool(display, ["type", "--delay", "5", `${pages.url}start.html`]);
    await xdotool(display, ["key", "Return"]);
    await shownAt(`${pages.url}start.html`);
    await waitFor("the page served", async () => (pages.served.includes("/start.html") ? true : undefined), 15_000);

    await clickInPage(120, 40);
    await shownAt(`${pages.url}second.html`);
    await captureDrawn(desktop, display, "preview-new-window-link");

    await clickAt(...(await center("[data-testid=preview-panel] button[aria-label='Back']")));
    await shownAt(`${pages.url}start.html`);
    await clickInPage(120, 140);
    await shownAt(`${pages.url}third.html`);
  }, 120_000);

  it("asks a page's confirm() in a box the mouse answers, yes and no", async () => {
    await clickAt(...(await center("[data-testid=preview-panel] button[aria-label='Back']")));
    await shownAt(`${pages.url}start.html`);
    const tabTitle = () => desktop.exec<string>("return document.querySelector('[data-testid=right-panel-tabs] [role=tab][data-surface-id^=\\'browser:\\']')?.textContent?.trim() ?? ''");
    for (const [answer, at] of [["true", 0.75], ["false", 0.25]] as const) {
      await clickInPage(120, 240);
      const name = `^127\\.0\\.0\\.1:${pages.port}$`;
      const box = await waitFor(
        "the page's question",
        async () => (await xdotool(display, ["search", "--onlyvisible", "--name", name]).catch(() => "")).split(/\s+/).filter(Boolean)[0],
        15_000,
      );
      const geometry = await xdotool(display, ["getwindowgeometry", "--shell", box]);
      const [width, height] = [Number(/WIDTH=(\d+)/.exec(geometry)![1]), Number(/HEIGHT=(\d+)/.exec(geometry)![1])];
      if (answer === "true") await capture(display, "preview-page-confirm");
      // the box's two buttons share its bottom row: Cancel, then OK
      await xdotool(display, ["mousemove", "--window", box, String(Math.round(width * at)), String(height - 16), "click", "1"]);
      await waitFor(`the page's answer ${answer}`, async () => ((await tabTitle()) === `answer-${answer}` ? true : undefined), 15_000);
    }
  }, 120_000);
});
