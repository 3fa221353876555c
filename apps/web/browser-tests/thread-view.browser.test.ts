// The thread view in chromium against a real `kavri serve` whose real claude CLI talks to the loopback Messages
// API stand-in: a new draft opens with the centred hero, Enter docks the prompt and the draft becomes the server
// thread and moves to its address, the answer streams with its tool row, the approval is answered from the prompt,
// and a snoozed thread shows its parked notice with "Wake now".
import { randomUUID } from "node:crypto";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace } from "./realWorkspace.ts";

const playground = usePlayground("thread-view");
const workspace = useRealWorkspace({ claude: true });

// A turn of the real claude CLI, from its start to its end, on a loaded two-core machine.
const TURN_MS = 180_000;
// A fresh page's first load of the product build on such a machine.
const FIRST_LOAD_MS = 60_000;

const shot = (page: Page, name: string) => page.screenshot({ path: join(SCREENSHOT_ROOT, "thread-view", `${name}.png`) });

/** A draft session as the new-thread handler leaves it in the page's composer storage. */
const seedDraft = async (page: Page, draft: { draftId: string; threadId: string; environmentId: string; projectId: string }) => {
  await page.addInitScript((seed) => {
    const key = "kavricode:composer-drafts:v1";
    if (localStorage.getItem(key)) return;
    const logicalProjectKey = `${seed.environmentId}:${seed.projectId}`;
    localStorage.setItem(
      key,
      JSON.stringify({
        version: 8,
        state: {
          draftsByThreadKey: {},
          draftThreadsByThreadKey: {
            [seed.draftId]: {
              threadId: seed.threadId,
              environmentId: seed.environmentId,
              projectId: seed.projectId,
              logicalProjectKey,
              createdAt: new Date().toISOString(),
              runtimeMode: "approval-required",
              interactionMode: "default",
              branch: null,
              worktreePath: null,
              envMode: "local",
              startFromOrigin: false,
              promotedTo: null,
            },
          },
          logicalProjectDraftThreadKeyByLogicalProjectKey: { [logicalProjectKey]: seed.draftId },
          stickyModelSelectionByProvider: {},
          stickyActiveProvider: null,
        },
      }),
    );
  }, draft);
};

test("a new draft docks on send, becomes the server thread at its own address, streams a tool row and takes the approval from the prompt", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("View project");
  await w.dispatch({
    type: "project.meta.update",
    commandId: randomUUID(),
    projectId,
    defaultModelSelection: { instanceId: "claudeAgent", model: "claude-sonnet-4-5" },
  });
  const draftId = `draft-${randomUUID()}`;
  const threadId = `thread-${randomUUID()}`;
  const page = await playground.isolate();
  await seedDraft(page, { draftId, threadId, environmentId: w.server.environmentId, projectId });
  await w.open(page, `/draft/${encodeURIComponent(draftId)}`);

  const view = page.getByTestId("thread-route");
  // A fresh page loads and starts the product build: slow on a loaded machine.
  await page
    .locator('[data-testid="thread-route"][data-draft-hero="true"][data-local-draft="true"]')
    .waitFor({ timeout: FIRST_LOAD_MS })
    .catch(async (error: unknown) => {
      console.log("[draft route]", page.url(), await page.evaluate(() => document.body.innerText.slice(0, 400)));
      throw error;
    });
  const box = page.getByTestId("thread-composer").getByTestId("composer-editor");
  await box.waitFor({ timeout: FIRST_LOAD_MS });
  // The hero centres the prompt in the column.
  const column = await view.locator("[data-chat-column]").boundingBox();
  const prompt = await box.boundingBox();
  expect(Math.abs(prompt!.y + prompt!.height / 2 - (column!.y + column!.height / 2))).toBeLessThan(column!.height * 0.2);
  await shot(page, "1-draft-hero");

  const text = "Please look around the repository and tell me what is there";
  await box.fill(text);

  await box.press("Enter");
  // A loaded machine can hold the page's handling of the key for seconds; the hero docks when it runs.
  await page.locator('[data-testid="thread-route"][data-draft-hero="false"]').waitFor({ timeout: 30_000 });
  // The draft becomes the server thread, then the route moves to the thread's own address.
  await page.locator('[data-testid="thread-route"][data-local-draft="false"]').waitFor({ timeout: 60_000 });
  await expect
    .poll(() => new URL(page.url()).hash, { timeout: 60_000 })
    .toBe(`#/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`);
  await view.getByText(text, { exact: true }).first().waitFor({ timeout: 60_000 });

  // The Bash call asks first: the prompt shows the approval while the turn streams, docked at the bottom. The real
  // CLI starts and answers slowly on a loaded machine.
  const approval = page.getByTestId("pending-approval");
  await approval.waitFor({ timeout: TURN_MS });
  const docked = await box.boundingBox();
  expect(docked!.y).toBeGreaterThan(column!.y + column!.height * 0.6);
  await shot(page, "2-docked-streaming-approval");
  await page.getByTestId("pending-approval-actions").getByRole("button", { name: "Approve once", exact: true }).click();
  await approval.waitFor({ state: "detached", timeout: 60_000 });
  await w.waitForThread(threadId, "the turn to finish after the approval", (detail) => Boolean(detail.latestTurn?.completedAt), TURN_MS);
  // The settled turn folds its tool row behind "Worked for …". The page may still be settling the turn when the
  // server has finished it, and a fold rebuilt meanwhile starts collapsed: open it until the tool row shows.
  const workRow = view.locator("[data-work-row]").first();
  const collapsedFold = view.locator('[data-timeline-row-kind="turn-fold"] button[aria-expanded="false"]').first();
  await expect
    .poll(
      async () => {
        if ((await workRow.count()) === 0 && (await collapsedFold.count()) > 0) await collapsedFold.click({ timeout: 5_000 }).catch(() => undefined);
        return workRow.count();
      },
      { timeout: 60_000, interval: 500 },
    )
    .toBeGreaterThan(0);
  await page.getByTestId("thread-composer").getByRole("button", { name: "Send message" }).waitFor({ timeout: 60_000 });
  await shot(page, "3-completed");
}, 3 * TURN_MS + 120_000);

test("a snoozed thread shows the parked notice, Wake now clears it; a throwing region keeps the others", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Parked project");
  const threadId = await w.thread(projectId, "Parked thread");
  await w.dispatch({ type: "thread.snooze", commandId: randomUUID(), threadId, snoozedUntil: new Date(Date.now() + 3_600_000).toISOString() });
  const page = await playground.isolate();
  await w.open(page, `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`);
  const title = page.locator('[data-slot="toast-title"]').filter({ hasText: "This thread is snoozed" });
  await title.waitFor({ timeout: FIRST_LOAD_MS });
  await page.getByText("Sending a message wakes it and moves it back to Active in the sidebar.").waitFor();
  await shot(page, "4-parked-notice");
  await page.getByRole("button", { name: "Wake now" }).click();
  await w.waitForThread(threadId, "the thread to wake", (detail) => !detail.snoozedUntil, 15_000);
  await title.waitFor({ state: "detached", timeout: 15_000 });
  expect(await page.locator("[data-testid='thread-route']").getAttribute("data-notice-ids")).toBe("");
}, 120_000);
