// Approvals of the agent's browser tools, answered in the desktop as a user does: `kavri-desktop` on a private X
// display, its embedded server running the real `claude` against the loopback Messages API stand-in, pages served
// by `python3 -m http.server`. A thread in Auto-accept edits asks for every preview tool; the user types the
// prompt, and each request the composer shows (preview_status, then the tools that carry a URL) names its tool and
// what it will do, is approved with the mouse, and the tool runs.
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { answerText, createProject, createThread, finished, gitRepository, sendTurn, threadDetail, TURN_TIMEOUT_MS, waitForThread, type RuntimeMode } from "./agentTurns.ts";
import { captureDrawn, desktopBin, findElement, kavriWindows, startAgentDesktop, xdotool, type AgentDesktop, type Desktop } from "./desktopHarness.ts";
import { waitFor, type KavriServer } from "./harness.ts";

const FIRST = `<!doctype html><html><head><title>First page</title></head><body><p>First.</p></body></html>`;
const SECOND = `<!doctype html><html><head><title>Second page</title></head><body><p>Second.</p></body></html>`;

let display = "";
let agent: AgentDesktop | undefined;
let pageUrl = "";
let desktop: Desktop;
let server: KavriServer;

beforeAll(async () => {
  desktopBin();
  agent = await startAgentDesktop("approvals", { "first.html": FIRST, "second.html": SECOND });
  ({ display, desktop, server } = agent);
  pageUrl = agent.pages.url;
}, 120_000);

afterAll(async () => agent?.stop());

/** A new thread of the real `claude` in `mode`, open in the window with its prompt on screen; its id and prompt. */
const openThread = async (title: string, mode: RuntimeMode): Promise<{ threadId: string; prompt: string }> => {
  const projectId = await createProject(server, await gitRepository(), title);
  const threadId = await createThread(server, projectId, "claudeAgent", "claude-sonnet-4-5", mode);
  await desktop.exec("location.hash = arguments[0]", `#/${encodeURIComponent(server.environmentId)}/${encodeURIComponent(threadId)}`);
  return { threadId, prompt: await findElement(desktop, "xpath", "//*[@role='textbox']", 60_000) };
};

/** What the composer shows of the request it waits on, or of its own failure. */
interface Shown {
  readonly summary: string | null;
  readonly detail: string | null;
  readonly failed: boolean;
}
const shown = () =>
  desktop.exec<Shown>(`
    const composer = document.querySelector('[data-testid=thread-composer]')?.parentElement ?? document;
    const panel = composer.querySelector('[data-testid=pending-approval]');
    return {
      summary: panel?.querySelector('span + span')?.textContent ?? null,
      detail: composer.querySelector('[data-approval-detail]')?.textContent ?? null,
      failed: composer.querySelector('[data-composer-failed], [data-safe-boundary-fallback]') !== null,
    };`);

/** A click of the real pointer in the middle of the element that matches `selector` and holds `text`. */
const click = async (selector: string, text: string) => {
  const [x, y] = await desktop.exec<number[]>(
    `const found = [...document.querySelectorAll(arguments[0])].find((element) => element.textContent.trim() === arguments[1]);
     const r = found.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2];`,
    selector,
    text,
  );
  const [window] = await kavriWindows(display);
  await xdotool(display, ["mousemove", "--window", window!, String(Math.round(x!)), String(Math.round(y!)), "click", "1"]);
};

describe("approvals of the agent's browser tools", () => {
  it(
    "each request shows its tool and what it will do, is approved in Auto-accept edits and the tool runs",
    async () => {
      const { threadId, prompt } = await openThread("Browser approvals", "auto-accept-edits");

      const first = `${pageUrl}first.html`;
      const second = `${pageUrl}second.html`;
      const steps = [
        { tool: "preview_status" },
        { tool: "preview_open", input: { url: first } },
        { tool: "preview_navigate", input: { url: second } },
        { tool: "preview_wait_for", input: { urlIncludes: "second.html", timeoutMs: 5000 } },
      ];
      // The user types the prompt and sends it with Enter.
      await desktop.webdriver("POST", `/element/${prompt}/value`, { text: `kavri-tools ${JSON.stringify(steps)}` });
      await desktop.webdriver("POST", `/element/${prompt}/value`, { text: "\uE007" });

      // Each request in turn: the composer names the tool and what it will do; the user approves it once.
      const expected = [
        ["preview_status", ""],
        ["preview_open", `url: ${first}`],
        ["preview_navigate", `url: ${second}`],
        ["preview_wait_for", "urlIncludes: second.html"],
      ] as const;
      for (const [tool, input] of expected) {
        const request = await waitFor(
          `the approval of ${tool}`,
          async () => {
            const now = await shown();
            return now.failed || now.summary !== null ? now : undefined;
          },
          TURN_TIMEOUT_MS,
        ).catch(async (error: unknown) => {
          await captureDrawn(desktop, display, `approval-${tool}-missing`);
          throw error;
        });
        await captureDrawn(desktop, display, `approval-${tool}`);
        expect(request.failed, `the composer failed instead of showing the approval of ${tool}`).toBe(false);
        // The words are checked softly, so a request that reads wrong still gets its answer and the next one shows.
        expect.soft(request.summary).toBe(`kavricode-code ${tool} approval requested`);
        if (input !== "") expect.soft(request.detail).toContain(input);
        // The prompt box says the same in a line.
        const placeholder = await desktop.exec<string>("return document.querySelector('[data-testid=composer-editor]')?.getAttribute('aria-placeholder') ?? ''");
        expect.soft(placeholder).toMatch(new RegExp(`^kavricode-code ${tool}`));
        // The work log's row of the request does not call it a file read either.
        const rows = await desktop.exec<string>("return document.querySelector('[data-kept-timeline][data-shown=true]')?.textContent ?? ''");
        expect.soft(rows).not.toContain("File-read approval requested");
        await click("[data-testid=pending-approval-actions] button", "Approve once");
        await waitFor(
          `the approval of ${tool} answered`,
          async () => ((await shown()).summary !== request.summary ? true : undefined),
          30_000,
        );
      }

      const detail = await waitForThread(server, threadId, "the tool turn to finish", (current) => finished(current) && answerText(current).includes("Results: "));
      const [status, opened, navigated, waited] = JSON.parse(/Results: (\[.*\])$/s.exec(answerText(detail))![1]!) as string[];
      expect(JSON.parse(status!)).toMatchObject({ available: true });
      expect(JSON.parse(opened!)).toMatchObject({ available: true, url: first, title: "First page" });
      // The navigation's own answer may still describe the page it left (its "load" wait can see the old page
      // before the new one starts loading); the wait that follows is what shows the tab reached the new page.
      expect(JSON.parse(navigated!)).toMatchObject({ available: true });
      expect(waited).not.toMatch(/^Preview automation .* failed/);
      expect(agent!.pages.served).toEqual(expect.arrayContaining(["/first.html", "/second.html"]));
      // Every request was answered by the user, none by the mode.
      const asked = (await threadDetail(server, threadId)).activities.filter((activity) => activity.kind === "approval.requested");
      expect(asked.map((activity) => activity.payload?.["toolName"])).toEqual(expected.map(([tool]) => `mcp__kavricode-code__${tool}`));
      await captureDrawn(desktop, display, "approvals-done");
    },
    TURN_TIMEOUT_MS * 3,
  );

  it(
    "the floating player leaves the newest row readable: below it at its first corner, above it moved down",
    async () => {
      const { threadId } = await openThread("Player room", "full-access");
      const turn = async (steps: unknown[], count: number) => {
        await sendTurn(server, threadId, `kavri-tools ${JSON.stringify(steps)}`, "full-access");
        await waitForThread(server, threadId, `turn ${count} to finish`, (current) => finished(current) && answerText(current).split("Results: ").length === count + 1);
      };
      const player = () =>
        desktop.exec<{ top: number; bottom: number } | null>(
          "const p = document.querySelector('[data-preview-mini-player]'); if (!p) return null; const r = p.getBoundingClientRect(); return { top: r.top, bottom: r.bottom };",
        );
      // The newest row with text; a row's box holds the space after its text, what a reader needs is its text.
      const lastRow = () =>
        desktop.exec<{ top: number; bottom: number; text: string }>(`
          const rows = [...document.querySelectorAll('[data-kept-timeline][data-shown=true] [data-timeline-row-id]')]
            .filter((row) => row.textContent.trim() !== '')
            .map((row) => { const range = document.createRange(); range.selectNodeContents(row); return { row, rect: range.getBoundingClientRect() }; });
          const last = rows.sort((a, b) => a.rect.bottom - b.rect.bottom).at(-1);
          return { top: last.rect.top, bottom: last.rect.bottom, text: last.row.textContent };`);

      // The agent opens a page, which floats over the chat at its first place, top right, in a thread of one turn.
      await turn([{ tool: "preview_open", input: { url: `${pageUrl}first.html` } }], 1);
      const corner = await waitFor("the floating player", async () => (await player()) ?? undefined, 30_000);
      // The turn's answer is the newest row once the page shows it (the server may know the turn ended first).
      const first = await waitFor("the answer below the player at its corner", async () => {
        const now = await lastRow();
        return now.text.includes("Results: ") && now.top >= corner.bottom ? now : undefined;
      }, 10_000).catch(async (error: unknown) => {
        await captureDrawn(desktop, display, "mini-player-corner-covered");
        throw new Error(`${String(error)}: the newest row starts at ${(await lastRow()).top}, the player ends at ${corner.bottom}`);
      });
      await captureDrawn(desktop, display, "mini-player-corner");

      // The thread grows past a screen; the user drags the player by its strip down to the composer.
      for (let count = 2; count <= 4; count++) await turn([{ tool: "preview_status" }], count);
      const [x, y] = await desktop.exec<number[]>("const r = document.querySelector('[data-mini-player-strip]').getBoundingClientRect(); return [r.x + 40, r.y + r.height / 2];");
      const [window] = await kavriWindows(display);
      const at = (px: number, py: number) => ["mousemove", "--window", window!, String(Math.round(px)), String(Math.round(py))];
      await xdotool(display, [...at(x!, y!), "mousedown", "1"]);
      for (const step of [100, 300, 600, 900]) await xdotool(display, at(x!, y! + step));
      await xdotool(display, ["mouseup", "1"]);
      const composerTop = await desktop.exec<number>("return document.querySelector('[data-testid=chat-composer]').getBoundingClientRect().top");
      const low = await waitFor("the player down by the composer", async () => {
        const now = await player();
        return now && now.bottom > composerTop - 40 ? now : undefined;
      }, 10_000);

      // At the end of the conversation its newest row ends above the player.
      const row = await waitFor("the latest answer clear of the player", async () => {
        const now = await lastRow();
        return now.text.includes("Results: ") && now.bottom <= low.top ? now : undefined;
      }, 10_000).catch(async (error: unknown) => {
        await captureDrawn(desktop, display, "mini-player-low-covered");
        throw new Error(`${String(error)}: the newest row ends at ${(await lastRow()).bottom}, the player starts at ${low.top}`);
      });
      await captureDrawn(desktop, display, "mini-player-low");
    },
    TURN_TIMEOUT_MS * 3,
  );
});
