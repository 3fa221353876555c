// Sending a turn from the thread screen in chromium against a real `kavri serve` whose real claude CLI talks to
// the loopback Messages API stand-in: the user message shows at once, the server's echo replaces it, the first
// message's title goes to the log before the turn, the approval of the Bash call lets it run, and Stop interrupts
// the running turn.
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { cpuThrottleRate, SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace, type RealWorkspace } from "./realWorkspace.ts";

const playground = usePlayground("send-turn");
const workspace = useRealWorkspace({ claude: true });

// A turn of the real claude CLI, from its start to its end, on a loaded two-core machine.
const TURN_MS = 180_000;

const shot = (page: Page, name: string) => page.screenshot({ path: join(SCREENSHOT_ROOT, "send-turn", `${name}.png`) });

interface LoggedEvent {
  readonly type: string;
  readonly payload: Record<string, unknown>;
}

/** The thread's stored events in log order, read from the server's own database. */
const eventLog = (w: RealWorkspace, threadId: string): LoggedEvent[] => {
  const candidates = [join(w.server.stateDir, "kavri.sqlite"), join(w.server.stateDir, "userdata", "kavri.sqlite")];
  const database = candidates.find((path) => existsSync(path));
  if (!database) throw new Error(`no event database under ${w.server.stateDir}`);
  const rows = execFileSync(
    "sqlite3",
    ["-readonly", "-json", database, `SELECT event_type, payload_json FROM events WHERE aggregate_id = '${threadId.replace(/'/g, "''")}' ORDER BY sequence`],
    { encoding: "utf8" },
  );
  const parsed = (rows.trim() ? JSON.parse(rows) : []) as Array<{ event_type: string; payload_json: string }>;
  return parsed.map((row) => ({ type: row.event_type, payload: JSON.parse(row.payload_json) as Record<string, unknown> }));
};

const openThread = async (w: RealWorkspace, threadId: string) => {
  const page = await playground.isolate();
  await w.open(page, `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`);
  const composer = page.getByTestId("thread-composer");
  const box = composer.getByTestId("composer-editor");
  // A fresh page loads and starts the product build: slow on a loaded machine.
  await box.waitFor({ timeout: 60_000 });
  await page.locator('[data-testid="thread-composer"][data-thread-status="live"]').waitFor({ timeout: 60_000 });
  return { page, box, composer };
};

test("a prompt sent with Enter shows at once, is echoed, titles the thread first and runs its approved tool", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Send project");
  const threadId = await w.thread(projectId, "New thread", { runtimeMode: "approval-required" });
  const { page, box, composer } = await openThread(w, threadId);
  const prompt = "Please look around the repository and tell me what is there";
  await box.fill(prompt);
  await shot(page, "1-typed");

  // Record in the page when the optimistic copy appears and when it goes, since the echo can come within a frame.
  await page.evaluate(() => {
    const log: Array<{ event: string; at: number; id?: string | null; text?: string | null }> = [];
    (window as unknown as { optimisticLog: typeof log }).optimisticLog = log;
    new MutationObserver((records) => {
      for (const record of records) {
        // The thread view shows the sent message as the timeline's user row at once; the echo keeps its id.
        for (const node of record.addedNodes) {
          const row = node instanceof HTMLElement ? node.closest<HTMLElement>('[data-timeline-row-kind="message"]') ?? node.querySelector<HTMLElement>('[data-timeline-row-kind="message"]') : null;
          const body = row?.querySelector("[data-user-message-body]");
          if (row && body && !log.some((entry) => entry.event === "shown")) {
            log.push({ event: "shown", at: performance.now(), id: row.dataset["timelineRowId"] ?? null, text: body.textContent });
          }
        }
      }
    }).observe(document.body, { childList: true, subtree: true });
    document.addEventListener("keydown", (event) => event.key === "Enter" && log.push({ event: "enter", at: performance.now() }), true);
  });
  await box.press("Enter");
  const readLog = () =>
    page.evaluate(() => (window as unknown as { optimisticLog: Array<{ event: string; at: number; id?: string; text?: string }> }).optimisticLog);
  await page.waitForFunction(() =>
    (window as unknown as { optimisticLog: Array<{ event: string }> }).optimisticLog.some((entry) => entry.event === "shown"),
  );
  const log = await readLog();
  const enter = log.find((entry) => entry.event === "enter")!;
  const shown = log.find((entry) => entry.event === "shown")!;
  const messageId = shown.id;
  expect(shown.text).toBe(prompt);
  // at once: within half a second of page time, which a throttled processor stretches by its rate
  expect(shown.at - enter.at).toBeLessThan(500 * (cpuThrottleRate() ?? 1));
  // The prompt empties in the same send, which a loaded page may finish a frame later.
  await expect.poll(() => box.textContent(), { timeout: 10_000 }).toBe("");
  await shot(page, "2-optimistic");

  // The echo arrives: the server holds the message under the same id.
  await w.waitForThread(threadId, "the user message", (detail) =>
    (detail.messages as Array<{ id: string; role: string }>).some((message) => message.id === messageId && message.role === "user"),
  );
  // The conversation shows the echoed message in its place.
  await page.getByTestId("thread-route").getByText(prompt, { exact: true }).first().waitFor({ timeout: 60_000 });

  // The title from the prompt goes to the log before the turn; a generated title may replace it soon after, so the
  // first title in the log is what the send wrote.
  const logged = eventLog(w, threadId);
  const types = logged.map((event) => event.type);
  const titled = types.indexOf("thread.meta-updated");
  const started = types.indexOf("thread.turn-start-requested");
  expect(titled).toBeGreaterThanOrEqual(0);
  expect(logged[titled]!.payload["title"]).toBe(prompt.slice(0, 50) + "...");
  expect(started).toBeGreaterThan(titled);

  // The turn started: the sending state is over and the running turn can be stopped: by Stop, or by Cancel turn
  // once the Bash call's approval has taken the composer's place (a loaded page can get the turn's start and the
  // approval in one update and never show Stop). The real CLI starts slowly on a loaded machine.
  const approval = page.getByTestId("pending-approval");
  await composer
    .getByRole("button", { name: "Stop generation" })
    .or(page.getByTestId("pending-approval-actions").getByRole("button", { name: "Cancel turn", exact: true }))
    .first()
    .waitFor({ timeout: TURN_MS });
  expect(await composer.getByRole("button", { name: "Sending…" }).count()).toBe(0);

  // The Bash call asks first; approving it lets the tool run and the turn finish.
  await approval.waitFor({ timeout: TURN_MS });
  await shot(page, "3-approval");
  await page.getByTestId("pending-approval-actions").getByRole("button", { name: "Approve once", exact: true }).click();
  await approval.waitFor({ state: "detached", timeout: 60_000 });
  const done = await w.waitForThread(threadId, "the turn to finish after the approval", (detail) => {
    const activities = detail.activities as Array<{ kind: string }>;
    return Boolean(detail.latestTurn?.completedAt) && activities.some((activity) => activity.kind === "approval.resolved");
  }, TURN_MS);
  const kinds = (done.activities as Array<{ kind: string }>).map((activity) => activity.kind);
  expect(kinds).toContain("tool.completed");
  const decisions = eventLog(w, threadId).filter((event) => event.type === "thread.approval-response-requested");
  expect(decisions.map((event) => event.payload["decision"])).toEqual(["accept"]);
  await composer.getByRole("button", { name: "Send message" }).waitFor({ timeout: 60_000 });
  await shot(page, "4-done");
}, 3 * TURN_MS + 120_000);

test("Stop interrupts the running turn by its id", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Stall project");
  const threadId = await w.thread(projectId, "Stalling thread");
  const { page, box, composer } = await openThread(w, threadId);
  await box.fill("Answer slowly kavri-stall");
  await box.press("Enter");
  const stop = composer.getByRole("button", { name: "Stop generation" });
  await stop.waitFor({ timeout: 60_000 });
  const running = await w.waitForThread(threadId, "a running turn", (detail) => detail.session?.status === "running" && detail.session?.activeTurnId);
  await shot(page, "5-running");
  await stop.click();
  const interrupted = await (async () => {
    for (let attempt = 0; attempt < 100; attempt++) {
      const found = eventLog(w, threadId).find((event) => event.type === "thread.turn-interrupt-requested");
      if (found) return found;
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    throw new Error("no interrupt in the event log");
  })();
  expect(interrupted.payload["turnId"]).toBe(running.session.activeTurnId);
  await composer.getByRole("button", { name: "Send message" }).waitFor({ timeout: 60_000 });
  await shot(page, "6-interrupted");
}, 240_000);

/** Once the focus has come back to the prompt box, keys typed next are written there. */
const typesIntoPromptBox = async (page: Page, box: ReturnType<Page["getByTestId"]>, text: string) => {
  await expect.poll(() => box.evaluate((editor) => editor === document.activeElement), { timeout: 5_000 }).toBe(true);
  await page.keyboard.type(text);
  await expect.poll(() => box.textContent()).toBe(text);
  await page.keyboard.press("ControlOrMeta+A");
  await page.keyboard.press("Backspace");
  await expect.poll(() => box.textContent()).toBe("");
};

test("the prompt box keeps the focus after Send by its button and by Enter, and after Stop by mouse and by keyboard", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Focus project");
  const threadId = await w.thread(projectId, "Focus thread");
  const { page, box, composer } = await openThread(w, threadId);
  const stop = composer.getByRole("button", { name: "Stop generation" });
  const send = composer.getByRole("button", { name: "Send message" });

  // Send's button turns disabled as the prompt empties, then gives its place to Stop.
  await box.fill("Answer slowly kavri-stall");
  await send.click();
  await stop.waitFor({ timeout: TURN_MS });
  await typesIntoPromptBox(page, box, "typed while it runs");
  // Stop gives its place to Send once the turn ends.
  await stop.click();
  await send.waitFor({ timeout: 60_000 });
  await typesIntoPromptBox(page, box, "typed after the stop");
  await shot(page, "12-focus-after-stop");

  await box.fill("Answer slowly again kavri-stall");
  await box.press("Enter");
  await stop.waitFor({ timeout: TURN_MS });
  await typesIntoPromptBox(page, box, "typed after Enter");
  await stop.focus();
  await page.keyboard.press("Enter");
  await send.waitFor({ timeout: 60_000 });
  await typesIntoPromptBox(page, box, "typed after the keyboard's stop");
}, 2 * TURN_MS + 120_000);

test("once an approval is answered, by a click or by Enter on its button, the prompt box has the focus again", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Approval focus project");
  for (const by of ["click", "keyboard"]) {
    // a thread of its own each: the stand-in asks for the listing's tool once per conversation
    const threadId = await w.thread(projectId, `Approval by ${by}`, { runtimeMode: "approval-required" });
    const { page, box } = await openThread(w, threadId);
    const actions = page.getByTestId("pending-approval-actions");
    await box.fill("Please run kavri-listing");
    await box.press("Enter");
    await actions.waitFor({ timeout: TURN_MS });
    const approve = actions.getByRole("button", { name: "Approve once", exact: true });
    if (by === "click") await approve.click();
    else {
      await approve.focus();
      await page.keyboard.press("Enter");
    }
    await actions.waitFor({ state: "detached", timeout: 60_000 });
    await typesIntoPromptBox(page, box, `typed after the approval by ${by}`);
    await shot(page, `13-focus-after-approval-by-${by}`);
  }
}, 2 * TURN_MS + 120_000);

// What the CLI does with a message sent while a turn runs: once the stopped turn ends, it starts that message's turn
// at once. That turn asks before its command and waits; stopping the first turn must leave it alone.
const STOP_GRACE_MS = 15_000;

test("a message sent while the turn runs gets its own turn after Stop, and waits on its approval past the stop's grace", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Follow-up project");
  const threadId = await w.thread(projectId, "Follow-up thread", { runtimeMode: "approval-required" });
  const { page, box, composer } = await openThread(w, threadId);
  await box.fill("Answer slowly kavri-stall");
  await box.press("Enter");
  const stop = composer.getByRole("button", { name: "Stop generation" });
  await stop.waitFor({ timeout: TURN_MS });
  await w.waitForThread(threadId, "a running turn", (detail) => detail.session?.status === "running" && detail.session?.activeTurnId, TURN_MS);
  await box.fill("Then print the marker");
  await box.press("Enter");
  await page.getByTestId("thread-route").getByText("Then print the marker", { exact: true }).first().waitFor({ timeout: 30_000 });
  await stop.click();

  const approval = page.getByTestId("pending-approval");
  await approval.waitFor({ timeout: TURN_MS });
  // Past the time a stop gives the agent to end its turn, the follow-up's turn still waits on the user.
  await page.waitForTimeout(STOP_GRACE_MS + 2_000);
  const endings = eventLog(w, threadId)
    .filter((event) => event.type === "thread.session-set")
    .map((event) => (event.payload["session"] as { lastError?: string | null }).lastError ?? null)
    .filter((error) => error !== null);
  expect(endings).toEqual([]);
  await shot(page, "10-follow-up-waits");
  await page.getByTestId("pending-approval-actions").getByRole("button", { name: "Approve once", exact: true }).click();
  await page.getByTestId("thread-route").getByText("The command printed kavri-tool-ran.").waitFor({ timeout: TURN_MS });
  await composer.getByRole("button", { name: "Send message" }).waitFor({ timeout: 60_000 });
  await shot(page, "11-follow-up-done");
}, 3 * TURN_MS);

test("the agent's questions are answered from the prompt box: Enter moves to the next question, Submit sends the answers", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Question project");
  const threadId = await w.thread(projectId, "Question thread");
  const { page, box, composer } = await openThread(w, threadId);
  await box.fill("Ask me first kavri-question");
  await box.press("Enter");
  const panel = composer.getByTestId("pending-question");
  await panel.getByText("Which color?").waitFor({ timeout: 60_000 });
  await shot(page, "7-question");
  // Enter answers the open question instead of sending; on a middle question it moves on even without an answer.
  await box.press("Enter");
  await panel.getByText("Which sizes?").waitFor();
  await panel.getByRole("checkbox", { name: /^Small/ }).click();
  await panel.getByRole("checkbox", { name: /^Large/ }).click();
  // On the last question with the first one unanswered, Enter sends nothing.
  await box.press("Enter");
  await page.waitForTimeout(500);
  await panel.getByText("Which sizes?").waitFor();
  expect(eventLog(w, threadId).filter((event) => event.type === "thread.user-input-response-requested")).toHaveLength(0);
  await composer.getByRole("button", { name: "Previous" }).click();
  await panel.getByText("Which color?").waitFor();
  // A single-choice pick moves on by itself after a short pause.
  await panel.getByRole("radio", { name: /^Red/ }).click();
  await panel.getByText("Which sizes?").waitFor();
  const submit = panel.getByRole("button", { name: "Submit", exact: true });
  expect(await submit.isDisabled()).toBe(false);
  await shot(page, "8-answers");
  await submit.click();
  await panel.waitFor({ state: "detached", timeout: 30_000 });
  const done = await w.waitForThread(threadId, "the reply after the answers", (detail) =>
    (detail.messages as Array<{ role: string; text: string }>).some((message) => message.role === "assistant" && message.text.includes("Thanks for the answers.")),
  );
  expect((done.activities as Array<{ kind: string }>).some((activity) => activity.kind === "user-input.resolved")).toBe(true);
  const responses = eventLog(w, threadId).filter((event) => event.type === "thread.user-input-response-requested");
  expect(responses).toHaveLength(1);
  const answers = responses[0]!.payload["answers"] as Record<string, unknown>;
  expect(Object.values(answers)).toEqual(["Red", ["Small", "Large"]]);
  await shot(page, "9-answered");
}, 240_000);
