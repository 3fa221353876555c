// The thread sidebar by keyboard alone, in chromium against a real `kavri serve`, with the page's own menu and
// confirmation (a paired browser's): Tab from a card reaches its Snooze and Settle, the scope menu's arrow keys reach
// a project's settings, and the focus comes back to the row (or the row that takes its place) after the thread menu,
// a rename, a confirmation, a settle or a snooze.
import { join } from "node:path";
import type { Locator, Page } from "playwright-core";
import { expect, test } from "vitest";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace, withoutBridgeMembers, type RealWorkspace } from "./realWorkspace.ts";

const playground = usePlayground("sidebar-keyboard", { viewport: { width: 1200, height: 1000 } });
const workspace = useRealWorkspace();

const shot = (page: Page, name: string) => page.screenshot({ path: join(SCREENSHOT_ROOT, "sidebar-keyboard", `${name}.png`) });
const rowOf = (page: Page, threadId: string) => page.locator(`li[data-thread-key$=":${threadId}"] [data-slot="thread-row"]`).first();
const threadMenu = (page: Page) => page.getByTestId("thread-action-menu");

/** The page with the interface's own menu and confirmation, its list showing `threadIds`. */
async function openList(threadIds: ReadonlyArray<string>): Promise<Page> {
  const page = await playground.isolate();
  await withoutBridgeMembers(page, ["confirm", "showContextMenu"]);
  await workspace().open(page, "/");
  for (const threadId of threadIds) await rowOf(page, threadId).waitFor({ timeout: 60_000 });
  return page;
}

/**
 * Threads created a second apart, the first the oldest, so that the list shows them newest first in this order: two
 * threads created within one millisecond would fall in the order of their random ids.
 */
async function threadsOldestFirst(w: RealWorkspace, projectId: string, titles: ReadonlyArray<string>): Promise<string[]> {
  const first = Date.now() - titles.length * 1000;
  const ids: string[] = [];
  for (const [index, title] of titles.entries()) ids.push(await w.thread(projectId, title, { createdAt: new Date(first + index * 1000).toISOString() }));
  return ids;
}

/** What holds the focus: its accessible name (or text) and the thread of the row it lies in. */
const focused = (page: Page) =>
  page.evaluate(() => {
    const active = document.activeElement;
    if (!active || active === document.body) return { name: "<body>", thread: null as string | null, inRow: false };
    return {
      name: (active.getAttribute("aria-label") ?? active.textContent ?? "").trim(),
      thread: active.closest<HTMLElement>("li[data-thread-key]")?.dataset.threadKey?.split(":").pop() ?? null,
      // the row element itself, not a control inside it
      inRow: active.getAttribute("data-slot") === "thread-row",
    };
  });

/**
 * Shown to the eye: there, larger than a hairline, the topmost thing at its own centre (an element clipped out of
 * sight keeps its box but is not hit there) and not faded out. A hit on the document itself, which holds everything,
 * is no hit: a page between two routes lets every point through to it.
 */
const shown = async (target: Locator) =>
  (await target.count()) > 0 &&
  (await target.evaluate((element) => {
    const box = element.getBoundingClientRect();
    if (box.width < 4 || box.height < 4) return false;
    const hit = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
    if (!hit || hit === document.documentElement || hit === document.body || !(element.contains(hit) || hit.contains(element))) return false;
    for (let at: Element | null = element; at; at = at.parentElement) if (Number(getComputedStyle(at).opacity) < 0.5) return false;
    return true;
  }));

/** The thread keys of the cards in list order. */
const cardOrder = (page: Page) =>
  page.locator('li[data-variant="card"][data-thread-key]').evaluateAll((items) => items.map((item) => (item as HTMLElement).dataset.threadKey!.split(":").pop()!));

/** Moves the highlight of an open menu down with the arrow key until the focused item reads `label`. */
async function arrowTo(page: Page, label: string): Promise<void> {
  for (let step = 0; step < 20; step += 1) {
    if ((await focused(page)).name === label) return;
    await page.keyboard.press("ArrowDown");
  }
  throw new Error(`the arrow keys never reached "${label}"`);
}

test("Tab from a card reaches its Snooze and Settle, shown only while the keyboard is on them; settling moves the focus to the card below", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Tab project");
  const [lower, target] = (await threadsOldestFirst(w, projectId, ["Tab lower", "Tab target"])) as [string, string];
  const page = await openList([lower, target]);
  const settle = rowOf(page, target).getByRole("button", { name: "Settle thread" });
  const snooze = rowOf(page, target).getByRole("button", { name: "Snooze thread" });

  // The mouse: hovering shows them; a click on a row leaves no actions shown once the pointer has gone.
  await rowOf(page, target).hover();
  expect(await shown(settle)).toBe(true);
  await rowOf(page, lower).click();
  // The click opens that thread: until its route's view transition has ended, the page hits only the transition's
  // own layer, whatever lies under the pointer.
  await page.waitForFunction(() => !(document as Document & { activeViewTransition?: unknown }).activeViewTransition);
  await page.mouse.move(900, 900);
  expect(await shown(rowOf(page, lower).getByRole("button", { name: "Settle thread" }))).toBe(false);

  // The keyboard: on the row itself they stay out of sight, Tab walks into them and shows them.
  await rowOf(page, target).focus();
  expect(await focused(page)).toEqual({ name: expect.stringContaining("Tab target"), thread: target, inRow: true });
  expect(await shown(settle)).toBe(false);
  await page.keyboard.press("Tab");
  expect(await focused(page)).toEqual({ name: "Snooze thread", thread: target, inRow: false });
  expect(await shown(snooze)).toBe(true);
  expect(await shown(settle)).toBe(true);
  await page.keyboard.press("Tab");
  expect(await focused(page)).toEqual({ name: "Settle thread", thread: target, inRow: false });
  await shot(page, "settle-by-tab");

  const order = await cardOrder(page);
  const below = order[order.indexOf(target) + 1];
  expect(below).toBeDefined();
  await page.keyboard.press("Enter");
  await w.waitForThread(target, "settled", (thread) => thread.settledOverride === "settled", 15_000);
  await expect.poll(() => focused(page), { timeout: 10_000 }).toEqual({ name: expect.any(String), thread: below, inRow: true });
  // Tab goes on from there: the focus is really on that row, not merely drawn there.
  await page.keyboard.press("Tab");
  expect(await focused(page)).toMatchObject({ thread: below, inRow: false });
}, 180_000);

test("the arrow keys of the scope menu reach a project's actions, which open its settings; closing them returns to the menu's button", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Arrow project");
  const threadId = await w.thread(projectId, "Arrow thread");
  const page = await openList([threadId]);
  const trigger = page.getByRole("button", { name: "Filter threads by project" });
  await trigger.focus();
  await page.keyboard.press("ArrowDown");
  await page.getByTestId("project-scope-menu").waitFor();
  // Every project's own item comes right before its actions item.
  const visited: string[] = [];
  for (let step = 0; step < 20; step += 1) {
    visited.push((await focused(page)).name);
    if (visited.at(-1) === "Project actions for Arrow project") break;
    await page.keyboard.press("ArrowDown");
  }
  expect(visited.at(-2)).toBe("Arrow project");
  expect(visited.at(-1)).toBe("Project actions for Arrow project");
  const actions = page.getByTestId("project-scope-menu").getByRole("menuitem", { name: "Project actions for Arrow project" });
  // The menu fades in as it opens (its popup from opacity 0): the item counts as shown once that fade is past half way.
  await expect.poll(() => shown(actions)).toBe(true);
  await shot(page, "project-actions-highlighted");

  await page.keyboard.press("Enter");
  const dialog = page.getByTestId("project-settings-dialog");
  await dialog.waitFor();
  expect(await dialog.getByRole("textbox", { name: "Project name in current environment" }).inputValue()).toBe("Arrow project");
  // The actions do not choose the project.
  expect(await page.getByTestId("project-scope-label").textContent()).toBe("All projects");
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });
  await expect.poll(() => focused(page)).toMatchObject({ name: "Filter threads by project" });
}, 180_000);

test("the page's thread menu gives the focus back to its row after Escape, a rename, and a delete confirmation answered no", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Menu focus project");
  const threadId = await w.thread(projectId, "Menu focus thread");
  const page = await openList([threadId]);
  const row = rowOf(page, threadId);
  const openMenu = async () => {
    await row.focus();
    await page.keyboard.press("Shift+F10");
    await threadMenu(page).waitFor();
  };
  const backOnRow = async (what: string) => {
    await page.waitForTimeout(100);
    expect({ what, ...(await focused(page)) }).toEqual({ what, name: expect.any(String), thread: threadId, inRow: true });
  };

  await openMenu();
  await page.keyboard.press("Escape");
  await threadMenu(page).waitFor({ state: "detached" });
  await backOnRow("menu dismissed");

  const rename = async (finish: "Enter" | "Escape", text: string) => {
    await openMenu();
    await arrowTo(page, "Rename thread");
    await page.keyboard.press("Enter");
    const field = row.getByRole("textbox", { name: "Thread title" });
    await field.waitFor();
    expect((await focused(page)).name).toBe("Thread title");
    await page.keyboard.press("ControlOrMeta+A");
    await page.keyboard.type(text);
    await page.keyboard.press(finish);
    await field.waitFor({ state: "detached" });
    await backOnRow(`rename ended by ${finish}`);
  };
  await rename("Escape", "Never saved");
  await rename("Enter", "Menu focus renamed");
  await w.waitForThread(threadId, "renamed", (thread) => thread.title === "Menu focus renamed", 15_000);

  for (const answer of ["Cancel", "Escape"] as const) {
    await openMenu();
    await arrowTo(page, "Delete");
    await page.keyboard.press("Enter");
    const confirm = page.getByTestId("page-confirm");
    await confirm.waitFor();
    if (answer === "Cancel") {
      expect((await focused(page)).name).toBe("Cancel");
      await page.keyboard.press("Enter");
    } else await page.keyboard.press("Escape");
    await confirm.waitFor({ state: "detached" });
    await backOnRow(`delete answered by ${answer}`);
  }
  expect((await w.threadDetail(threadId)).deletedAt ?? null).toBeNull();
}, 180_000);

test("settling or snoozing from the page's thread menu moves the focus to the card that takes the row's place", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Parking project");
  const threads = await threadsOldestFirst(w, projectId, ["Parking last", "Parking third", "Parking second", "Parking first"]);
  const page = await openList(threads);
  const cases = [
    {
      item: "Settle thread",
      choose: async () => page.keyboard.press("Enter"),
      parked: (thread: Record<string, unknown>) => thread.settledOverride === "settled",
    },
    {
      item: "Snooze",
      choose: async () => {
        // the submenu opens on its first preset
        await page.keyboard.press("ArrowRight");
        await page.locator('[data-slot="menu-sub-content"]').waitFor();
        await page.keyboard.press("Enter");
      },
      parked: (thread: Record<string, unknown>) => typeof thread.snoozedUntil === "string",
    },
  ];
  for (const [index, { item, choose, parked }] of cases.entries()) {
    const target = threads[threads.length - 1 - index]!;
    const order = await cardOrder(page);
    const below = order[order.indexOf(target) + 1];
    expect(below).toBeDefined();
    await rowOf(page, target).focus();
    await page.keyboard.press("Shift+F10");
    await threadMenu(page).waitFor();
    await arrowTo(page, item);
    await choose();
    await w.waitForThread(target, item, parked, 15_000);
    await expect.poll(() => focused(page), { timeout: 10_000 }).toEqual({ name: expect.any(String), thread: below, inRow: true });
  }
  await shot(page, "focus-after-snooze");
}, 180_000);
