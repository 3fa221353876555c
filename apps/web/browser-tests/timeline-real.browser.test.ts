// The thread route's conversation against a real `kavri serve` whose claude CLI streams from the loopback
// Messages API stand-in: a Bash call with visible output, a long streamed answer and a sub-agent.
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace, withoutBridgeMembers } from "./realWorkspace.ts";

const workspace = useRealWorkspace({ claude: true });
const playground = usePlayground("timeline-real");

const openThread = async (page: Page, title: string) => {
  const w = workspace();
  const { projectId } = await w.gitProject(`${title} project`);
  const threadId = await w.thread(projectId, title);
  await w.open(page, `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`);
  await page.getByText("Send a message to start the conversation.").waitFor({ timeout: 60_000 });
  return threadId;
};

const fromEnd = (page: Page) =>
  page.evaluate(() => {
    const scroller = document.querySelector("[data-messages-timeline] > div") as HTMLElement;
    return scroller.scrollHeight - scroller.scrollTop - scroller.clientHeight;
  });

test("a Bash call shows its heading, command and check, and opens into a Command pane with its output", async () => {
  const page = playground.page;
  const threadId = await openThread(page, "Listing");
  await workspace().startTurn(threadId, "Please run the kavri-listing scenario.");
  await page.getByText("The listing has 40 lines.").waitFor({ timeout: 120_000 });
  // the settled turn folds its tool row behind "Worked for …"
  await page.locator('[data-timeline-row-kind="turn-fold"] button').click();
  const row = page.locator("[data-work-row]", { hasText: "listing line" });
  await row.waitFor();
  expect(await row.innerText()).toMatch(/Command run\s+for i in \$\(seq 1 40\)/);
  await row.locator('[data-status-mark="completed"]').waitFor();
  await row.click();
  const pane = page.locator('[data-tool-pane="Command"]');
  await pane.waitFor();
  expect(await pane.innerText()).toContain("listing line 40");
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "timeline-real", "bash-command-pane.png") });
}, 240_000);

test("a finished turn's 'Worked for …' keeps its duration after its checkpoint lands and a later turn runs", async () => {
  const page = playground.page;
  const threadId = await openThread(page, "Durations");
  const shown = page.locator('[data-kept-timeline][data-shown="true"]');
  await workspace().startTurn(threadId, "Please run the kavri-listing scenario.");
  const fold = shown.locator('[data-timeline-row-kind="turn-fold"]').first();
  await fold.waitFor({ timeout: 120_000 });
  const settled = (await fold.innerText()).trim();
  expect(settled).toMatch(/^Worked for \d/);
  await workspace().startTurn(threadId, "Now kavri-links please.");
  await shown.getByText("for the details").waitFor({ timeout: 120_000 });
  expect((await fold.innerText()).trim()).toBe(settled);
  // scrolled up by hand, as the view follows the live edge until then
  await shown.hover();
  await page.mouse.wheel(0, -2000);
  await expect.poll(() => fold.isVisible()).toBe(true);
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "timeline-real", "worked-for-after-next-turn.png") });
}, 240_000);

test("a long streamed answer grows under the caret while the view stays at the live edge", async () => {
  const page = playground.page;
  const threadId = await openThread(page, "Long answer");
  await workspace().startTurn(threadId, "Please write the kavri-long answer.");
  await page.locator(".chat-markdown-streaming").waitFor({ timeout: 120_000 });
  await page.getByText("Paragraph 10 of the long answer").waitFor({ timeout: 60_000 });
  expect(await fromEnd(page)).toBeLessThanOrEqual(2);
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "timeline-real", "streaming-live-edge.png") });
  await page.getByText("Paragraph 40 of the long answer").waitFor({ timeout: 60_000 });
  await page.locator(".chat-markdown-streaming").waitFor({ state: "detached", timeout: 60_000 });
  await expect.poll(() => fromEnd(page), { timeout: 10_000 }).toBeLessThanOrEqual(2);
}, 240_000);

test("a Task sub-agent shows as a spawn row that links to its sub-thread", async () => {
  const page = playground.page;
  const threadId = await openThread(page, "Sub-agent");
  await workspace().startTurn(threadId, "Please start the kavri-task scenario.");
  // The final reply quotes the sub-agent's report, so the text can stand twice.
  await page.getByText("The sub-agent reported back.").first().waitFor({ timeout: 180_000 });
  const spawn = page.locator("[data-spawn-row]");
  await spawn.waitFor();
  await page.getByText("Ran 1 subagent").waitFor({ timeout: 30_000 });
  const link = spawn.locator("a").first();
  expect(await link.getAttribute("href")).toMatch(new RegExp(`/${threadId}/agent/`));
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "timeline-real", "spawn-row.png") });
}, 240_000);

test("the agent route shows the sub-agent's header and transcript, without controls once it has finished", async () => {
  const page = playground.page;
  const threadId = await openThread(page, "Agent view");
  await workspace().startTurn(threadId, "Please start the kavri-task scenario.");
  // The page still keeps the earlier tests' threads mounted (hidden): read the shown thread's timeline.
  const shown = page.locator('[data-kept-timeline][data-shown="true"]');
  await shown.getByText("Ran 1 subagent").waitFor({ timeout: 180_000 });
  // A plain click opens the sub-thread in place; the link is the shown thread's, not a kept earlier one's.
  await shown.locator("[data-spawn-row] a").first().click();
  const view = page.locator("[data-agent-thread-view]");
  await view.waitFor({ timeout: 30_000 });
  expect(page.url()).toMatch(new RegExp(`/${threadId}/agent/`));
  // breadcrumb back to the parent, the agent's title and its settled status
  await view.locator("nav a", { hasText: "Agent view" }).waitFor();
  await view.getByText("Survey the files").first().waitFor();
  await view.locator("[data-agent-status]", { hasText: "Completed" }).waitFor({ timeout: 60_000 });
  // The sub-agent's report, from its live narration or from the stored transcript.
  await view.getByText("Survey complete: three files checked.").first().waitFor({ timeout: 60_000 });
  // the completion row does not repeat a summary the report already shows
  await view.getByText("Agent finished").waitFor();
  expect(await view.getByText("Survey complete: three files checked.").count()).toBe(1);
  expect(await view.getByRole("button", { name: "Stop" }).count()).toBe(0);
  expect(await view.getByRole("button", { name: "Background" }).count()).toBe(0);
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "timeline-real", "agent-view.png") });
  // the breadcrumb leads back to the parent thread
  await view.locator("nav a").first().click();
  await page.locator("[data-spawn-row]").waitFor({ timeout: 30_000 });
}, 240_000);

test("a sent message reverts the thread to before it: its turn leaves the conversation and its changes the workspace", async () => {
  const w = workspace();
  const { projectId, root } = await w.gitProject("Revert project");
  const threadId = await w.thread(projectId, "Revert");
  await w.startTurn(threadId, "Please make the kavri-edit-one change.");
  await w.waitForThread(threadId, "the first checkpoint", (detail) => (detail.checkpoints ?? []).length >= 1, 180_000);
  await w.startTurn(threadId, "Now the kavri-edit-two change.");
  await w.waitForThread(threadId, "the second checkpoint", (detail) => (detail.checkpoints ?? []).length >= 2, 180_000);
  expect(readFileSync(join(root, "src/app.ts"), "utf8")).toContain("answer = 42");
  // a page of its own whose host has no native dialog, as in a paired browser: the view asks in its own
  const page = await playground.isolate();
  await withoutBridgeMembers(page, ["confirm"]);
  await w.open(page, `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`);
  const shown = page.locator('[data-kept-timeline][data-shown="true"]');
  await shown.getByText("Edited it again.").first().waitFor({ timeout: 60_000 });
  const second = shown.locator('[data-timeline-row-kind="message"]', { hasText: "Now the kavri-edit-two change." });
  const folds = shown.locator('[data-timeline-row-kind="turn-fold"]');
  const { checkpoints } = (await w.threadDetail(threadId)) as { checkpoints: Array<{ turnId: string; checkpointTurnCount: number }> };
  const foldOf = (turnCount: number) =>
    shown.locator(`[data-timeline-row-id="turn-fold:${checkpoints.find((checkpoint) => checkpoint.checkpointTurnCount === turnCount)!.turnId}"]`);
  await foldOf(2).waitFor({ timeout: 30_000 });
  // The view opens at its live edge, and the list draws only the rows near what it shows: the first turn's rows
  // are drawn once the reader scrolls up to them.
  await second.hover();
  await page.mouse.wheel(0, -2_000);
  const firstTurnLabel = await foldOf(1).innerText({ timeout: 30_000 });
  await page.mouse.wheel(0, 2_000);
  await second.hover();
  const revert = second.getByRole("button", { name: "Revert to this message" });
  await revert.waitFor();
  await revert.click();
  const dialog = page.getByRole("alertdialog");
  await dialog.getByText("Revert this thread to checkpoint 1?").waitFor();
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "timeline-real", "revert-confirm.png") });
  await dialog.getByRole("button", { name: "Revert" }).click();
  await shown.getByText("Now the kavri-edit-two change.").waitFor({ state: "detached", timeout: 60_000 });
  await shown.getByText("Please make the kavri-edit-one change.").first().waitFor();
  await expect.poll(() => readFileSync(join(root, "src/app.ts"), "utf8"), { timeout: 30_000 }).toContain("answer = 41");
  expect(existsSync(join(root, "NOTES.md"))).toBe(false);
  // the turn left standing keeps the length it showed, not the instant of its checkpoint
  await expect.poll(() => folds.count()).toBe(1);
  expect(await foldOf(1).innerText()).toBe(firstTurnLabel);
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "timeline-real", "reverted.png") });
}, 400_000);
