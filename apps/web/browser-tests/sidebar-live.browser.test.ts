// The thread sidebar against a real `kavri serve` whose claude CLI runs turns against the loopback model stand-in:
// a row reads "Working" with its clock while the turn runs, "Approval" while a Bash call waits, "Done" once the turn
// completes after a visit, and only the time when the thread was never visited; a turn with a sub-agent shows the
// agent group under the card while it runs and folds it once the agent settles.
import { join } from "node:path";
import { randomUUID } from "node:crypto";
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace } from "./realWorkspace.ts";

const playground = usePlayground("sidebar-live", { viewport: { width: 1200, height: 900 } });
const workspace = useRealWorkspace({ claude: true });

const row = (page: Page, threadId: string) => page.locator(`li[data-thread-key$=":${threadId}"]`).first();
const shot = (page: Page, name: string) => page.screenshot({ path: join(SCREENSHOT_ROOT, "sidebar-live", `${name}.png`) });

test("a real turn reads Working with its clock, Approval while a call waits, then Done after a visit; never visited, the time", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Ledger");
  const watched = await w.thread(projectId, "Watched thread", { runtimeMode: "approval-required" });
  const unvisited = await w.thread(projectId, "Unvisited thread");
  const page = await playground.isolate({ viewport: { width: 1200, height: 900 } });
  await w.open(page, "/");
  await row(page, watched).waitFor({ timeout: 60_000 });

  await w.startTurn(watched, "List the files, please.", { runtimeMode: "approval-required" });
  await w.startTurn(unvisited, "Say hello.");
  const working = row(page, watched).locator('[data-row-status="working"]');
  await working.waitFor({ timeout: 60_000 });
  expect(await working.locator('[data-slot="elapsed-clock"]').textContent()).toMatch(/^\d+(s|m)$/);
  await shot(page, "1-working");

  const approval = row(page, watched).locator('[data-row-status="approval"]');
  await approval.waitFor({ timeout: 90_000 });
  expect(await approval.textContent()).toBe("Approval");
  await shot(page, "2-approval");

  // A visit while the call waits: open the thread, then come back.
  await row(page, watched).locator('[data-slot="thread-row"]').click();
  await page.waitForFunction((id) => location.hash.includes(id), watched);
  await page.evaluate(() => (location.hash = "#/"));
  await page.waitForFunction(() => location.hash === "#/");
  // Off the row, so its status word is not swapped for the hover actions.
  await page.mouse.move(1000, 800);

  const detail = await w.waitForThread(watched, "the pending approval", (thread) =>
    (thread.activities ?? []).some((activity: { kind: string }) => activity.kind === "approval.requested"),
  );
  const requested = (detail.activities as Array<{ kind: string; payload: { requestId: string } }>).find((activity) => activity.kind === "approval.requested")!;
  await w.dispatch({
    type: "thread.approval.respond",
    commandId: randomUUID(),
    threadId: watched,
    requestId: requested.payload.requestId,
    decision: "accept",
    createdAt: new Date().toISOString(),
  });
  await w.waitForThread(watched, "the turn to complete", (thread) => Boolean(thread.latestTurn?.completedAt));
  await w.waitForThread(unvisited, "the other turn to complete", (thread) => Boolean(thread.latestTurn?.completedAt));
  const done = row(page, watched).locator('[data-row-status="done"]');
  await done.waitFor({ timeout: 30_000 });
  expect(await done.textContent()).toBe("Done");
  await expect.poll(() => row(page, unvisited).getAttribute("data-status"), { timeout: 30_000 }).toBe("ready");
  expect(await row(page, unvisited).locator("[data-row-status]").count()).toBe(0);
  expect(await row(page, unvisited).locator('[data-slot="thread-row"]').textContent()).toMatch(/Ledger(now|\dm)/);
  await shot(page, "3-done");
}, 300_000);

test("a turn with a sub-agent shows the agent group under the card while it runs and folds it once it settles", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Survey");
  const threadId = await w.thread(projectId, "Delegating thread");
  const page = await playground.isolate({ viewport: { width: 1200, height: 900 } });
  await w.open(page, "/");
  await row(page, threadId).waitFor({ timeout: 60_000 });
  // Record every state the group's header goes through, so a short-lived agent is not missed between polls.
  await page.evaluate(() => {
    const seen: Array<string> = [];
    (window as unknown as { agentHeaderStates: Array<string> }).agentHeaderStates = seen;
    const note = () => {
      const header = document.querySelector('[data-slot="sidebar-agent-group"] button[aria-expanded]');
      if (!header) return;
      const state = `${header.textContent}|${header.getAttribute("aria-expanded")}`;
      if (seen.at(-1) !== state) seen.push(state);
    };
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  });
  await w.startTurn(threadId, "Survey the repository with a helper. kavri-task");
  const group = row(page, threadId).locator('[data-slot="sidebar-agent-group"]');
  const header = group.locator("button[aria-expanded]").first();
  await group.waitFor({ timeout: 90_000 });
  await shot(page, "4-agent-group");
  await w.waitForThread(threadId, "the delegating turn to complete", (thread) => Boolean(thread.latestTurn?.completedAt));
  await expect.poll(() => header.textContent(), { timeout: 30_000 }).toBe("1 agent");
  expect(await header.getAttribute("aria-expanded")).toBe("false");
  const states = await page.evaluate(() => (window as unknown as { agentHeaderStates: Array<string> }).agentHeaderStates);
  expect(states).toContain("1 agent, 1 working|true");
  expect(states.at(-1)).toBe("1 agent|false");
  await header.click();
  expect(await header.getAttribute("aria-expanded")).toBe("true");
  expect(await group.locator("li[data-task-id]").textContent()).toContain("Survey the files");
  await shot(page, "5-agent-group-settled");
}, 300_000);

test("a project that has its own icon shows it on its threads' rows, as its environment serves it; one without keeps the folder", async () => {
  const w = workspace();
  const icon = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><rect width="16" height="16" fill="#d33"/></svg>';
  const { projectId: iconed } = await w.gitProject("Iconed", { "README.md": "# Iconed\n", "public/favicon.svg": icon });
  const { projectId: plain } = await w.gitProject("Plain");
  const withIcon = await w.thread(iconed, "Thread with an icon");
  const without = await w.thread(plain, "Thread without one");
  const page = await playground.isolate({ viewport: { width: 1200, height: 900 } });
  await w.open(page, "/");
  const image = row(page, withIcon).locator("img:not([hidden])").first();
  await image.waitFor({ timeout: 60_000 });
  // the address is the environment's own signed asset address, and the browser drew what it served
  expect(await image.getAttribute("src")).toMatch(/^http:\/\/127\.0\.0\.1:\d+\/.+/u);
  await expect.poll(() => image.evaluate((element: HTMLImageElement) => element.complete && element.naturalWidth > 0), { timeout: 30_000 }).toBe(true);
  await row(page, without).waitFor();
  expect(await row(page, without).locator("img:not([hidden])").count()).toBe(0);
  await shot(page, "project-icon");
}, 180_000);
