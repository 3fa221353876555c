// The thread action menu in chromium against a real `kavri serve`, through the page's own menu and confirmation
// dialog (the host here offers no native ones, like a paired browser): the entries in order, snooze with Undo,
// pin and settle reaching the server, settle refused while the real claude CLI waits on an approval, and deleting
// the only thread of a real git worktree.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace, withoutBridgeMembers } from "./realWorkspace.ts";

const playground = usePlayground("thread-actions");
const workspace = useRealWorkspace({ claude: true });

/** A page whose host has no native dialogs or menus, so the interface draws its own. */
const openWithoutNativeDialogs = async (route: string): Promise<Page> => {
  const page = await playground.isolate();
  await withoutBridgeMembers(page, ["confirm", "showContextMenu"]);
  await workspace().open(page, route);
  return page;
};

const threadRoute = (threadId: string) => `/${workspace().server.environmentId}/${threadId}`;
const menu = (page: Page) => page.getByTestId("thread-action-menu");

const openMenu = async (page: Page) => {
  // A fresh page loads the product build and the shell first: slow on a loaded machine.
  await page.getByTestId("thread-actions").click({ timeout: 60_000 });
  await menu(page).waitFor();
};

const topLevelLabels = (page: Page) =>
  menu(page).evaluate((popup) =>
    [...popup.querySelectorAll<HTMLElement>('[role="menuitem"]')].map((item) => item.textContent?.trim() ?? ""),
  );

const pick = async (page: Page, label: string) => {
  await menu(page).getByRole("menuitem", { name: label, exact: true }).click();
};

const confirmDialog = (page: Page) => page.getByTestId("page-confirm");

/** Waits until the sidebar lists the thread in the section (the open thread is listed in every section). */
const inSection = (page: Page, threadId: string, section: "pinned" | "settled") =>
  page.locator(`[data-thread-key$=":${threadId}"][data-section="${section}"]`).first().waitFor({ state: "attached", timeout: 15_000 });

const git = (root: string, ...args: string[]) => execFileSync("git", ["-C", root, ...args], { encoding: "utf8" });

test("the header menu lists the thread's actions in order, and a snooze shows its wake time with an Undo that wakes the thread", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Menu project");
  const threadId = await w.thread(projectId, "Menu thread", { branch: "main" });
  const page = await openWithoutNativeDialogs(threadRoute(threadId));
  await openMenu(page);
  expect(await topLevelLabels(page)).toEqual([
    "New thread on main",
    "Pin thread",
    "Settle thread",
    "Snooze",
    "Rename thread",
    "Regenerate title",
    "Mark unread",
    "Copy path",
    "Copy branch",
    "Delete",
  ]);
  await menu(page).getByRole("menuitem", { name: "Snooze" }).click();
  const presets = page.locator('[data-slot="menu-sub-content"] [role="menuitem"]');
  await presets.first().waitFor();
  const presetLabels = await presets.allTextContents();
  expect(presetLabels[0]).toMatch(/^In 1 hour \(.+\)$/);
  expect(presetLabels.at(-2)).toMatch(/^Tomorrow \(.+\)$/);
  expect(presetLabels.at(-1)).toMatch(/^Next week \(.+\)$/);
  mkdirSync(join(SCREENSHOT_ROOT, "thread-actions"), { recursive: true });
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "thread-actions", "menu-with-snooze-presets.png") });

  await presets.first().click();
  const toastTitle = page.locator('[data-slot="toast-title"]').filter({ hasText: /^Snoozed until \S/ });
  await toastTitle.waitFor({ timeout: 15_000 });
  await w.waitForThread(threadId, "snoozed", (thread) => typeof thread.snoozedUntil === "string", 15_000);
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "thread-actions", "snoozed-toast.png") });
  await page.getByRole("button", { name: "Undo" }).click();
  await w.waitForThread(threadId, "woken", (thread) => !thread.snoozedUntil, 15_000);
}, 120_000);

test("pin and settle from the menu change the thread on the server", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Pin project");
  const threadId = await w.thread(projectId, "Pin thread target");
  const page = await openWithoutNativeDialogs(threadRoute(threadId));
  await openMenu(page);
  expect(await topLevelLabels(page)).not.toContain("Copy branch");
  await pick(page, "Pin thread");
  const pinned = await w.waitForThread(threadId, "pinned", (thread) => typeof thread.pinnedAt === "string", 15_000);
  // The server supports pin reordering, so the pin lands at the top of the run with a key.
  expect(typeof pinned.pinOrderKey).toBe("string");
  // The menu is built from the page's copy of the thread when it opens: wait until the page's stream has brought the
  // change (the sidebar lists the thread as pinned), which on a loaded machine comes a moment after the server has it.
  await inSection(page, threadId, "pinned");
  await openMenu(page);
  await menu(page).getByRole("menuitem", { name: "Unpin thread", exact: true }).waitFor({ timeout: 10_000 });
  await pick(page, "Settle thread");
  await w.waitForThread(threadId, "settled", (thread) => thread.settledOverride === "settled", 15_000);
  await inSection(page, threadId, "settled");
  await openMenu(page);
  await menu(page).getByRole("menuitem", { name: "Un-settle thread", exact: true }).waitFor({ timeout: 10_000 });
  await page.keyboard.press("Escape");
}, 120_000);

test("deleting the only thread of a worktree asks about it, removes the real worktree and moves to the project's other thread", async () => {
  const w = workspace();
  const { projectId, root } = await w.gitProject("Worktree project");
  const worktree = join(root, "..", `${root.split("/").at(-1)}-feature-wt`);
  git(root, "worktree", "add", "-q", "-b", "feature-wt", worktree);
  const other = await w.thread(projectId, "Stays behind");
  const threadId = await w.thread(projectId, "Lives in the worktree", { branch: "feature-wt", worktreePath: worktree });
  const page = await openWithoutNativeDialogs(threadRoute(threadId));
  await openMenu(page);
  await pick(page, "Delete");

  await confirmDialog(page).getByText('Delete thread "Lives in the worktree"?').waitFor();
  await confirmDialog(page).getByText("This permanently clears conversation history for this thread.").waitFor();
  await page.getByTestId("page-confirm-ok").click();
  await confirmDialog(page).getByText("This thread is the only one linked to this worktree:").waitFor({ timeout: 15_000 });
  await confirmDialog(page).getByText("Delete the worktree too?").waitFor();
  expect(await confirmDialog(page).textContent()).toContain("feature-wt");
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "thread-actions", "worktree-question.png") });
  await page.getByTestId("page-confirm-ok").click();

  await page.waitForFunction((id) => location.hash.endsWith(`/${id}`), other, { timeout: 15_000 });
  await expect.poll(() => existsSync(worktree), { timeout: 15_000 }).toBe(false);
  expect(git(root, "worktree", "list")).not.toContain("feature-wt");
  // The server keeps a deleted thread's detail, marked deleted.
  await w.waitForThread(threadId, "deleted", (thread) => typeof thread.deletedAt === "string", 15_000);
}, 120_000);

test("a worktree the server will not remove is reported as a clean-up failure after the thread is deleted", async () => {
  const w = workspace();
  // the interface logs the refused clean-up as an error, beside the notice the check reads
  playground.expectConsoleErrors(/^Failed to remove orphaned worktree after thread deletion/);
  const { projectId, root } = await w.gitProject("Stray project");
  // A plain folder that is no worktree of the project: the server must leave it alone.
  const stray = join(root, "..", `${root.split("/").at(-1)}-stray`);
  mkdirSync(stray);
  const threadId = await w.thread(projectId, "Points at a stray folder", { branch: "main", worktreePath: stray });
  const page = await openWithoutNativeDialogs(threadRoute(threadId));
  await openMenu(page);
  await pick(page, "Delete");
  await page.getByTestId("page-confirm-ok").click();
  await confirmDialog(page).getByText("Delete the worktree too?").waitFor({ timeout: 15_000 });
  await page.getByTestId("page-confirm-ok").click();

  await page.getByText("Thread deleted, but worktree removal failed").waitFor({ timeout: 15_000 });
  const description = page.getByText(/^Could not remove .*-stray\. /);
  await description.waitFor();
  await page.waitForFunction(() => location.hash === "#/" || location.hash === "", undefined, { timeout: 15_000 });
  expect(await page.getByText("Failed to delete thread").count()).toBe(0);
  expect(existsSync(stray)).toBe(true);
}, 120_000);

test("settling a thread that waits on an approval is refused with the reason, and snoozing it is not offered", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Approval project");
  const threadId = await w.thread(projectId, "Needs an answer", { runtimeMode: "approval-required" });
  await w.startTurn(threadId, "Run the marker command", { runtimeMode: "approval-required" });
  await w.waitForThread(threadId, "the approval request", (thread) =>
    thread.activities.some((activity: { kind: string }) => activity.kind === "approval.requested"),
  );
  const page = await openWithoutNativeDialogs(threadRoute(threadId));
  // The page learns of the pending approval from the shell stream; until then the menu still offers snoozing.
  await expect
    .poll(
      async () => {
        await openMenu(page);
        const disabled = await menu(page).getByRole("menuitem", { name: "Snooze" }).getAttribute("aria-disabled");
        if (disabled !== "true") await page.keyboard.press("Escape");
        return disabled;
      },
      { timeout: 30_000 },
    )
    .toBe("true");
  await pick(page, "Settle thread");
  await page.locator('[data-slot="toast-title"]').filter({ hasText: "Failed to settle thread" }).waitFor({ timeout: 15_000 });
  await page.getByText("This thread still needs attention. Resolve or interrupt it first, then try again.").waitFor();
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "thread-actions", "settle-refused-toast.png") });
  expect((await w.threadDetail(threadId)).settledOverride ?? null).toBeNull();
}, 240_000);
