// A new thread's first message in `kavri-desktop` on a private X display, with the embedded server running the real
// `claude` against the loopback Messages API stand-in: the user opens a new thread from the sidebar, types a prompt
// and presses Enter. The draft hands over to the thread's own address inside a route transition, the answer comes
// back, and the window's web process lives through it (WebKitGTK's crashed there once, and the window reloaded home).
// A second message's reply holds a TypeScript block, which WebKitGTK's regular expressions highlight token by token.
// With the diff open beside the chat, the caption buttons the page draws sit over the panel's tab strip, so the
// thread header gives their room back to its own actions.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { createProject, gitRepository, TURN_TIMEOUT_MS } from "./agentTurns.ts";
import { claudeEnvironment, startMessagesApi, stopMessagesApis } from "./claudeServer.ts";
import { captureDrawn, desktopBin, embeddedServer, findElement, pressKeys, startDesktop, startDisplay, type Desktop } from "./desktopHarness.ts";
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
      // The block shows plain first and highlighted once its grammar has loaded.
      const seen = await waitFor(
        "the code block's colours",
        async () => {
          const read = await colours();
          return read.length > 1 ? read : undefined;
        },
        TURN_TIMEOUT_MS,
      );
      await captureDrawn(desktop, display, "first-send-code-block");
      // keyword, name, string and number each in a colour of its own (a grammar the engine failed on paints the
      // whole line in its first token's colour)
      expect(new Set(seen).size).toBeGreaterThanOrEqual(4);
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
});
