// The composer in the desktop's own engine, with the real `claude` against the Messages API stand-in: after Send by
// its button the prompt keeps the keyboard, so the next prompt is typed at once.
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { createProject, createThread, finished, gitRepository, TURN_TIMEOUT_MS, waitForThread } from "./agentTurns.ts";
import { desktopBin, kavriWindows, startAgentDesktop, xdotool, type AgentDesktop } from "./desktopHarness.ts";
import { waitFor } from "./harness.ts";

let agent: AgentDesktop;
let threadId = "";

beforeAll(async () => {
  desktopBin();
  agent = await startAgentDesktop("composer", {});
  const projectId = await createProject(agent.server, await gitRepository(), "Composer");
  threadId = await createThread(agent.server, projectId, "claudeAgent", "claude-sonnet-4-5", "full-access");
  await agent.desktop.exec("location.hash = arguments[0]", `#/${encodeURIComponent(agent.server.environmentId)}/${encodeURIComponent(threadId)}`);
}, 120_000);

afterAll(async () => {
  await agent?.stop();
});

const PROMPT = "[data-chat-column] [role='textbox']";

/** A click of the display's pointer in the middle of the first element `selector` finds. */
const click = async (selector: string) => {
  const { desktop, display } = agent;
  const [window] = await kavriWindows(display);
  await desktop.exec("window.__seen = null; addEventListener('mousemove', (event) => { window.__seen = [event.clientX, event.clientY]; }); return true");
  await xdotool(display, ["mousemove", "--window", window!, "300", "300"]);
  const seen = await waitFor("the page's pointer", async () => (await desktop.exec<[number, number] | null>("return window.__seen")) ?? undefined, 10_000);
  const box = await waitFor(
    `${selector} to show`,
    async () =>
      (await desktop.exec<{ x: number; y: number } | null>(
        "const e = document.querySelector(arguments[0]); const r = e?.getBoundingClientRect(); return r && r.width > 0 && !e.disabled ? { x: r.x + r.width / 2, y: r.y + r.height / 2 } : null",
        selector,
      )) ?? undefined,
    30_000,
  );
  await xdotool(display, ["mousemove", "--window", window!, String(Math.round(box.x + 300 - seen[0])), String(Math.round(box.y + 300 - seen[1])), "click", "1"]);
};

const promptText = () => agent.desktop.exec<string>("return document.querySelector(arguments[0])?.textContent ?? ''", PROMPT);
const focusInPrompt = () => agent.desktop.exec<boolean>("return document.activeElement?.closest(arguments[0]) != null", PROMPT);

describe("the composer in the desktop", () => {
  it(
    "keeps the keyboard in the prompt after Send by its button, through the turn",
    async () => {
      await click(PROMPT);
      await xdotool(agent.display, ["type", "--delay", "5", "Say hello."]);
      await waitFor("the prompt typed", async () => ((await promptText()) === "Say hello." ? true : undefined), 10_000);
      await click("[data-testid='composer-send']");
      await waitFor("the prompt sent", async () => ((await promptText()) === "" ? true : undefined), 10_000);
      await waitForThread(agent.server, threadId, "the answer", finished);
      expect(await waitFor("the prompt's focus", async () => ((await focusInPrompt()) ? true : undefined), 5_000)).toBe(true);
      // Keys the page's type-to-focus would not catch reach the prompt too.
      await xdotool(agent.display, ["type", "--delay", "5", "next"]);
      await waitFor("the next prompt typed", async () => ((await promptText()) === "next" ? true : undefined), 10_000);
      await xdotool(agent.display, ["key", "BackSpace"]);
      expect(await waitFor("the key's effect", async () => ((await promptText()) === "nex" ? true : undefined), 10_000)).toBe(true);
    },
    TURN_TIMEOUT_MS,
  );
});
