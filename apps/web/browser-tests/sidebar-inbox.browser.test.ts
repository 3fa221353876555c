// The thread inbox's shelves and commands in chromium against a real `kavri serve` whose claude CLI talks to the
// loopback model stand-in: the empty state, the snoozed and settled shelves (a snoozed pin coming back on waking,
// paging, the collapsed count), moving on after settling the open thread, the multi-selection menu's
// bulk snooze with one thread blocked on an approval, and removing the scoped project from its settings dialog.
import { randomUUID } from "node:crypto";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace } from "./realWorkspace.ts";

const VIEWPORT = { width: 1200, height: 1000 };
const playground = usePlayground("sidebar-inbox", { viewport: VIEWPORT });
const workspace = useRealWorkspace({ claude: true });

// Taken once the list's rows have ended their moves and fades (a running thread's spark turns for ever: only what ends
// is waited for), so the picture shows where the rows came to rest.
const shot = async (page: Page, name: string) => {
  await page.getByTestId("thread-list").evaluate(async (list) => {
    const ending = () => list.getAnimations({ subtree: true }).filter((animation) => animation.effect?.getComputedTiming().endTime !== Infinity);
    for (let running = ending(); running.length > 0; running = ending()) await Promise.allSettled(running.map((animation) => animation.finished));
  });
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "sidebar-inbox", `${name}.png`), timeout: 30_000 });
};
const entry = (page: Page, threadId: string) => page.locator(`div[data-thread-key$=":${threadId}"]`).first();
const rowOf = (page: Page, threadId: string) => entry(page, threadId).locator('[data-slot="thread-row"]').first();
const sectionOf = (page: Page, threadId: string) => entry(page, threadId).getAttribute("data-section");
const idsIn = (page: Page, section: string) =>
  page.locator(`div[data-section="${section}"][data-thread-key]`).evaluateAll((rows) => rows.map((row) => (row as HTMLElement).dataset.threadKey!.split(":").pop()!));
const routeThreadId = (page: Page) => page.evaluate(() => decodeURIComponent(location.hash.split("/")[2] ?? ""));
const now = () => new Date().toISOString();

/**
 * The desktop's native menu and confirmation answered by the test, and client settings it chooses. The bridge
 * stand-in is assigned by an init script; this one (registered first) amends it as it is assigned.
 */
async function openInbox(page: Page, route = "/", settings: Record<string, unknown> | null = null) {
  await page.addInitScript((stored) => {
    const w = window as unknown as Record<string, any>;
    w.menus = [];
    w.confirms = [];
    let bridge: any;
    Object.defineProperty(window, "desktopBridge", {
      configurable: true,
      get: () => bridge,
      set: (value) => {
        bridge = Object.assign(value, {
          getClientSettings: async () => stored,
          showContextMenu: (items: unknown) =>
            new Promise((resolve) => {
              w.menus.push(items);
              w.pickMenu = resolve;
            }),
          confirm: async (message: string) => {
            w.confirms.push(message);
            return true;
          },
        });
      },
    });
  }, settings);
  await workspace().open(page, route);
}
const pickMenu = (page: Page, id: string | null) => page.evaluate((value) => (window as any).pickMenu(value), id);
const lastMenu = (page: Page) => page.evaluate(() => (window as any).menus.at(-1) as Array<{ id: string; label: string }>);

async function scopeTo(page: Page, name: string) {
  await page.getByRole("button", { name: "Filter threads by project" }).click();
  await page.getByTestId("project-scope-menu").getByRole("menuitemradio", { name, exact: true }).click();
}

test("with no projects the list reads No projects yet with Add project, and new threads are off", async () => {
  const page = await playground.isolate({ viewport: VIEWPORT });
  await openInbox(page);
  const empty = page.getByTestId("thread-list-empty");
  await empty.waitFor({ timeout: 60_000 });
  expect(await empty.locator("p").textContent()).toBe("No projects yet");
  expect(await empty.getByRole("button", { name: "Add project" }).isVisible()).toBe(true);
  expect(await page.getByRole("button", { name: "New thread" }).isDisabled()).toBe(true);
  expect(await page.getByRole("link", { name: "Go to threads" }).count()).toBe(1);
  expect(await page.getByRole("link", { name: "Home" }).count()).toBe(1);
}, 120_000);

test("shelves: a snoozed pin waits on the snoozed shelf and returns on waking; the settled tail pages and counts", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Shelves");
  const pinned = await w.thread(projectId, "Pinned sleeper");
  await w.dispatch({ type: "thread.pin", commandId: randomUUID(), threadId: pinned, createdAt: now() });
  const settled: Array<string> = [];
  for (let index = 1; index <= 12; index += 1) {
    const threadId = await w.thread(projectId, `Settled ${String(index).padStart(2, "0")}`);
    await w.dispatch({ type: "thread.settle", commandId: randomUUID(), threadId, createdAt: now() });
    settled.push(threadId);
  }
  const fresh = await w.thread(projectId, "Fresh thread");

  const page = await playground.isolate({ viewport: VIEWPORT });
  await openInbox(page);
  await entry(page, fresh).waitFor({ timeout: 60_000 });
  await scopeTo(page, "Shelves");
  // The rows of the first list stay still; a thread that joins the list fades in.
  expect(await page.locator('[data-testid="thread-list"]').evaluate((list) => list.getAnimations({ subtree: true }).filter((a) => a instanceof CSSTransition === false && !(a instanceof CSSAnimation)).length)).toBe(0);
  // Every animation the page starts from here on is noted with its element (read later: rows fill in after).
  await page.evaluate(() => {
    const started: Array<{ element: Element; frames: unknown }> = [];
    (window as any).startedAnimations = started;
    const animate = Element.prototype.animate;
    Element.prototype.animate = function (this: Element, frames: any, options: any) {
      started.push({ element: this, frames });
      return animate.call(this, frames, options);
    };
  });
  await w.thread(projectId, "Joining thread");
  await page.getByText("Joining thread").waitFor({ timeout: 30_000 });
  const fadedIn = await page.evaluate(() =>
    ((window as any).startedAnimations as Array<{ element: Element; frames: Array<{ opacity?: number }> }>)
      .filter((entry) => entry.element.textContent?.includes("Joining thread"))
      .map((entry) => entry.frames.map((frame) => frame.opacity)),
  );
  expect(fadedIn).toContainEqual([0, 1]);
  expect(await sectionOf(page, pinned)).toBe("pinned");
  expect(await sectionOf(page, fresh)).toBe("active");

  // Snoozed for a few seconds: only on the snoozed shelf, then back in its pinned slot right after waking.
  const wakeAt = Date.now() + 6_000;
  await w.dispatch({ type: "thread.snooze", commandId: randomUUID(), threadId: pinned, snoozedUntil: new Date(wakeAt).toISOString(), createdAt: now() });
  const snoozedHeader = page.getByTestId("snoozed-shelf-header");
  await snoozedHeader.waitFor();
  if ((await snoozedHeader.getAttribute("aria-expanded")) !== "true") await snoozedHeader.click();
  await expect.poll(() => idsIn(page, "snoozed")).toEqual([pinned]);
  expect(await idsIn(page, "pinned")).toEqual([]);
  await page.evaluate(
    ([threadId, wake]) => {
      const seen = () => document.querySelector(`div[data-section="pinned"][data-thread-key$=":${threadId}"]`);
      const observer = new MutationObserver(() => {
        if (!seen()) return;
        (window as any).pinBackAt = Date.now();
        observer.disconnect();
      });
      observer.observe(document.body, { subtree: true, childList: true, attributes: true });
      // A bare timer for the same moment: how late this loaded page runs any timer, the load allowance.
      setTimeout(() => ((window as any).probeAt = Date.now()), wake - Date.now());
      // Tasks over 50 ms around the wake (figures only: how long the page's work at the wake took).
      (window as any).longTasks = [];
      new PerformanceObserver((list) => {
        for (const task of list.getEntries()) (window as any).longTasks.push({ at: Math.round(performance.timeOrigin + task.startTime - wake), ms: Math.round(task.duration) });
      }).observe({ type: "longtask" });
    },
    [pinned, wakeAt] as const,
  );
  await shot(page, "1-snoozed-shelf");
  await page.waitForFunction(() => typeof (window as any).pinBackAt === "number" && typeof (window as any).probeAt === "number", undefined, { timeout: 20_000 });
  const { pinBackAt, probeAt, longTasks } = await page.evaluate(() => ({
    pinBackAt: (window as any).pinBackAt as number,
    probeAt: (window as any).probeAt as number,
    longTasks: ((window as any).longTasks as Array<{ at: number; ms: number }>).filter((task) => task.at > -1_000),
  }));
  const delay = pinBackAt - wakeAt;
  const timerLateness = Math.max(0, probeAt - wakeAt);
  console.info(
    `snoozed pin back in its slot ${delay} ms after the wake time (a bare timer for that moment ran ${probeAt - wakeAt} ms late; ` +
      `tasks over 50 ms from 1 s before the wake, start after the wake and length in ms: ${JSON.stringify(longTasks)})`,
  );
  // Never before the wake (a timer may run a millisecond early by the wall clock); at most 50 ms after it, plus
  // what the machine's load adds: the bare timer's lateness and a render allowance for a shared 2-core machine.
  expect(delay).toBeGreaterThanOrEqual(-2);
  expect(delay).toBeLessThanOrEqual(50 + timerLateness + 250);
  expect(await idsIn(page, "snoozed")).toEqual([]);

  // Twelve settled threads: ten shown and "Show 2 more".
  const settledHeader = page.getByTestId("settled-shelf-header");
  expect(await settledHeader.textContent()).toContain("Settled");
  expect(await idsIn(page, "settled")).toHaveLength(10);
  const more = page.getByRole("button", { name: /^\+ Show \d+ more$/ });
  expect(await more.textContent()).toBe("+ Show 2 more");
  await shot(page, "2-settled-shelf");
  await more.click();
  const fullOrder = await idsIn(page, "settled");
  expect(fullOrder).toHaveLength(12);
  // The route's thread deep in the tail is appended after the first ten (a scope change pages back to ten).
  const deepest = fullOrder.at(-1)!;
  await scopeTo(page, "All projects");
  await scopeTo(page, "Shelves");
  await page.evaluate(([environmentId, threadId]) => (location.hash = `#/${environmentId}/${threadId}`), [w.server.environmentId, deepest]);
  await expect.poll(() => idsIn(page, "settled")).toEqual([...fullOrder.slice(0, 10), deepest]);
  // Collapsed, only the open thread stays and the header counts the whole shelf.
  await settledHeader.click();
  await expect.poll(() => settledHeader.textContent()).toContain("Settled (12)");
  expect(await idsIn(page, "settled")).toEqual([deepest]);
  await settledHeader.click();
}, 240_000);

test("settling the open thread opens the next card, the only card starts a draft, a refused settle keeps the route", async () => {
  const w = workspace();
  const middle = await w.gitProject("Settle middle");
  // The list orders cards by creation time; three made one after another can share a millisecond, and then their
  // ids decide, so each is made a second apart.
  const base = Date.now() - 60_000;
  const createdAt = (second: number) => ({ createdAt: new Date(base + second * 1_000).toISOString() });
  const [older, opened, newer] = [
    await w.thread(middle.projectId, "Oldest card", createdAt(0)),
    await w.thread(middle.projectId, "Middle card", createdAt(1)),
    await w.thread(middle.projectId, "Newest card", createdAt(2)),
  ];
  const page = await playground.isolate({ viewport: VIEWPORT });
  await openInbox(page, `/${w.server.environmentId}/${opened}`);
  await entry(page, newer).waitFor({ timeout: 60_000 });
  await scopeTo(page, "Settle middle");
  await rowOf(page, opened).hover();
  await entry(page, opened).getByRole("button", { name: "Settle thread", exact: true }).click();
  await expect.poll(() => routeThreadId(page), { timeout: 15_000 }).toBe(older);
  await expect.poll(() => sectionOf(page, opened)).toBe("settled");

  const lonely = await w.gitProject("Settle lonely");
  const only = await w.thread(lonely.projectId, "Only card");
  await page.getByRole("button", { name: "Filter threads by project" }).click();
  await page.getByTestId("project-scope-menu").getByRole("menuitemradio", { name: "Settle lonely", exact: true }).click({ timeout: 30_000 });
  await entry(page, only).waitFor({ timeout: 30_000 });
  await rowOf(page, only).click();
  await expect.poll(() => routeThreadId(page)).toBe(only);
  await rowOf(page, only).hover();
  await entry(page, only).getByRole("button", { name: "Settle thread", exact: true }).click();
  await page.waitForFunction(() => location.hash.startsWith("#/draft/"), undefined, { timeout: 15_000 });

  // A thread waiting on an approval cannot be settled: the failure is told and the route stays.
  const blocked = await w.thread(lonely.projectId, "Blocked card", { runtimeMode: "approval-required" });
  await w.startTurn(blocked, "List the files, please.", { runtimeMode: "approval-required" });
  await entry(page, blocked).locator('[data-row-status="approval"]').waitFor({ state: "attached", timeout: 90_000 });
  await rowOf(page, blocked).click();
  await expect.poll(() => routeThreadId(page)).toBe(blocked);
  await rowOf(page, blocked).hover();
  await entry(page, blocked).getByRole("button", { name: "Settle thread", exact: true }).click();
  await page.getByText("Failed to settle thread").waitFor({ timeout: 15_000 });
  expect(await routeThreadId(page)).toBe(blocked);
  expect(await sectionOf(page, blocked)).toBe("active");
}, 300_000);

test("bulk snooze of three with one blocked on an approval: 2 of 3 with Undo; scoping clears the selection; blank rename refused", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Bulk");
  const ids = [
    await w.thread(projectId, "Bulk one"),
    await w.thread(projectId, "Bulk two", { runtimeMode: "approval-required" }),
    await w.thread(projectId, "Bulk three"),
  ];
  const page = await playground.isolate({ viewport: VIEWPORT });
  await openInbox(page);
  await entry(page, ids[2]!).waitFor({ timeout: 60_000 });
  await scopeTo(page, "Bulk");
  for (const threadId of ids) await rowOf(page, threadId).click({ modifiers: ["Control"] });
  const selected = () => page.locator('[data-slot="thread-row"][class*="sidebar-row-selected"]').count();
  expect(await selected()).toBe(3);
  await rowOf(page, ids[0]!).click({ button: "right" });
  await page.waitForFunction(() => (window as any).menus.length === 1);
  const items = await lastMenu(page);
  expect(items.map((item) => item.label)).toEqual(["Settle (3)", "Snooze (3)", "Regenerate titles (3)", "Mark unread (3)", "Delete (3)"]);
  // The approval arrives while the menu is open: that thread's snooze is refused.
  await w.startTurn(ids[1]!, "List the files, please.", { runtimeMode: "approval-required" });
  await entry(page, ids[1]!).locator('[data-row-status="approval"]').waitFor({ state: "attached", timeout: 90_000 });
  await pickMenu(page, "snooze:hour");
  await page.getByText("Snoozed 2 of 3 threads").waitFor({ timeout: 15_000 });
  expect(await page.getByText("1 thread couldn't be snoozed.").isVisible()).toBe(true);
  await expect.poll(() => idsIn(page, "active")).toEqual([ids[1]]);
  await shot(page, "3-bulk-snooze");
  for (const threadId of [ids[0]!, ids[2]!]) await w.waitForThread(threadId, "snoozed", (thread) => Boolean(thread.snoozedUntil), 15_000);
  await page.getByRole("button", { name: "Undo" }).click();
  for (const threadId of [ids[0]!, ids[2]!]) await w.waitForThread(threadId, "woken", (thread) => !thread.snoozedUntil, 15_000);
  await expect.poll(() => idsIn(page, "active").then((active) => active.length)).toBe(3);

  // A selection does not survive a scope change.
  await rowOf(page, ids[0]!).click({ modifiers: ["Control"] });
  expect(await selected()).toBe(1);
  await scopeTo(page, "All projects");
  expect(await selected()).toBe(0);

  await rowOf(page, ids[2]!).click({ button: "right" });
  await page.waitForFunction(() => (window as any).menus.length === 2);
  await pickMenu(page, "rename");
  const field = entry(page, ids[2]!).getByRole("textbox", { name: "Thread title" });
  await field.fill("   ");
  await field.press("Enter");
  await page.getByText("Thread title cannot be empty").waitFor();
  expect(await rowOf(page, ids[2]!).textContent()).toContain("Bulk three");
}, 300_000);

test("the project settings dialog removes the scoped project and the scope returns to All projects", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Doomed project");
  const threadId = await w.thread(projectId, "Doomed thread");
  const page = await playground.isolate({ viewport: VIEWPORT });
  await openInbox(page);
  await entry(page, threadId).waitFor({ timeout: 60_000 });
  await scopeTo(page, "Doomed project");
  await page.getByRole("button", { name: "Filter threads by project" }).click();
  const item = page.getByTestId("project-scope-menu").getByRole("menuitemradio", { name: "Doomed project", exact: true });
  await item.hover();
  await shot(page, "4-scope-menu");
  await page.getByRole("menuitem", { name: "Project actions for Doomed project" }).click();
  const dialog = page.getByTestId("project-settings-dialog");
  await dialog.waitFor();
  expect(await dialog.getByRole("heading").first().textContent()).toBe("Project settings");
  expect(await dialog.getByRole("textbox", { name: "Project name in current environment" }).inputValue()).toBe("Doomed project");
  await shot(page, "5-project-settings");
  await dialog.getByRole("button", { name: "Remove project" }).click();
  await expect.poll(() => page.getByTestId("project-scope-label").textContent(), { timeout: 15_000 }).toBe("All projects");
  const question = await page.evaluate(() => (window as any).confirms.at(-1) as string);
  expect(question.split("\n")[0]).toBe('Remove project "Doomed project" and delete its 1 thread?');
  expect(question).toContain("This removes only the project entries, not the files on disk.");
  await entry(page, threadId).waitFor({ state: "detached", timeout: 15_000 });
}, 180_000);
