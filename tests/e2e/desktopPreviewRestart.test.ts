// What a restart of `kavri-desktop` keeps of a thread's browser: its tabs live with the embedded server that ends
// with the program, so the thread's right panel comes back without them (and without a tab that points at nothing),
// while the pages' own data in the preview store (cookies and local storage) is there when a page is opened again.
import { createServer, type Server } from "node:http";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { createProject, createThread, gitRepository } from "./agentTurns.ts";
import { captureDrawn, desktopBin, embeddedServer, findElement, pressKeys, startDesktop, startDisplay, type Desktop } from "./desktopHarness.ts";
import { waitFor } from "./harness.ts";

let display = "";
let stopDisplay: () => Promise<void> = async () => {};
let home = "";
let pages: Server;
let base = "";

beforeAll(async () => {
  desktopBin();
  ({ display, stop: stopDisplay } = await startDisplay());
  home = await mkdtemp(join(tmpdir(), "kavri-desktop-restart-"));
  // Each visit counts itself in the page's local storage; /set also sets a cookie.
  pages = createServer((request, response) => {
    const cookie = request.url === "/set" ? { "set-cookie": "kept=yes; Max-Age=3600; Path=/" } : {};
    response.writeHead(200, { "content-type": "text/html", "cache-control": "no-store", ...cookie });
    response.end(`<!doctype html><title>page</title><body><h1>Page</h1><script>
      localStorage.setItem("visits", String(Number(localStorage.getItem("visits") || 0) + 1));
      document.title = "cookie=" + document.cookie + " visits=" + localStorage.getItem("visits");</script></body>`);
  });
  await new Promise<void>((done) => pages.listen(0, "127.0.0.1", done));
  base = `http://127.0.0.1:${(pages.address() as { port: number }).port}`;
}, 60_000);

afterAll(async () => {
  pages?.close();
  if (home) await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  await stopDisplay();
});

const start = () => startDesktop({ display, home, env: { XDG_DATA_HOME: join(home, "data") } });
const openThread = async (desktop: Desktop, route: string) => {
  await desktop.exec("location.hash = arguments[0]", route);
  await findElement(desktop, "xpath", "//*[@data-chat-column]//*[@role='textbox']", 60_000);
};
/** The user adds a Browser tab to the open right panel and loads the address in it; the page's title once loaded. */
const browse = async (desktop: Desktop, url: string): Promise<string> => {
  await desktop.exec("document.querySelector(\"[data-testid='right-panel-add']\").focus()");
  await pressKeys(desktop, "\uE007");
  await findElement(desktop, "xpath", "//*[@role='menuitem' and normalize-space()='Browser']");
  await desktop.exec("[...document.querySelectorAll(\"[role='menuitem']\")].find((item) => item.textContent.trim() === 'Browser').focus()");
  await pressKeys(desktop, "\uE007");
  const address = await findElement(desktop, "css selector", "[data-preview-url-input]");
  await desktop.webdriver("POST", `/element/${address}/value`, { text: `${url}\uE007` });
  return waitFor(
    "the page's title in its tab",
    async () => {
      const title = await desktop.exec<string>(
        "return [...document.querySelectorAll('[data-testid=right-panel-tabs] [role=tab][data-surface-id^=\"browser:\"]')].map((tab) => tab.textContent.trim()).join('|')",
      );
      return title.startsWith("cookie=") ? title : undefined;
    },
    30_000,
  );
};
const panel = (desktop: Desktop) =>
  desktop.exec<{ tabs: string[]; open: boolean }>(
    "return { tabs: [...document.querySelectorAll('[data-testid=right-panel-tabs] [role=tab]')].map((tab) => tab.dataset.surfaceId), open: !!document.querySelector('[data-testid=right-panel-tabs]') }",
  );

describe("a restart of the desktop", () => {
  it(
    "brings the thread's panel back without the tabs of the server that ended, and the pages' cookies and storage with it",
    async () => {
      let desktop = await start();
      let route = "";
      try {
        const server = await embeddedServer(desktop);
        const threadId = await createThread(server, await createProject(server, await gitRepository(), "Restart"), "claudeAgent", "claude-sonnet-4-5", "full-access");
        route = `#/${encodeURIComponent(server.environmentId)}/${encodeURIComponent(threadId)}`;
        await openThread(desktop, route);
        // The right panel opens on its diff; the user adds a browser tab beside it.
        await desktop.webdriver("POST", "/actions", {
          actions: [{ type: "key", id: "kb", actions: [{ type: "keyDown", value: "\uE009" }, { type: "keyDown", value: "d" }, { type: "keyUp", value: "d" }, { type: "keyUp", value: "\uE009" }] }],
        });
        expect(await browse(desktop, `${base}/set`)).toBe("cookie=kept=yes visits=1");
        expect((await panel(desktop)).tabs).toEqual(["diff", "browser:tab_1"]);
      } finally {
        await desktop.stop();
      }

      desktop = await start();
      try {
        await openThread(desktop, route);
        // The panel is as it was, less the tab: once the new server's list of the thread's tabs is in, no surface is
        // left pointing at a tab of the server that ended.
        const back = await waitFor("the panel back without the old tab", async () => {
          const shown = await panel(desktop);
          return shown.tabs.length === 1 ? shown : undefined;
        }, 30_000);
        expect(back).toEqual({ tabs: ["diff"], open: true });
        await captureDrawn(desktop, display, "restart-panel-back");
        // The page opened again finds what it kept.
        expect(await browse(desktop, `${base}/read`)).toBe("cookie=kept=yes visits=2");
        // The notice that no claude is installed here lies over the page, which steps aside for it: dismissed first.
        for (const dismiss of (await desktop.webdriver("POST", "/elements", { using: "css selector", value: "[data-slot=toast-close]" })) as Array<Record<string, string>>)
          await desktop.webdriver("POST", `/element/${Object.values(dismiss)[0]}/click`, {}).catch(() => undefined);
        await waitFor("the notices gone", async () => ((await desktop.exec<number>("return document.querySelectorAll('[data-slot=toast-close]').length")) === 0 ? true : undefined), 10_000);
        await new Promise((done) => setTimeout(done, 500));
        await captureDrawn(desktop, display, "restart-page-data-kept");
      } finally {
        await desktop.stop();
      }
    },
    240_000,
  );
});
