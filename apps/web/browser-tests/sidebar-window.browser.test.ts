// The thread inbox over 2,000 threads in chromium (the playground's benchmark page): only a screenful of rows is in
// the document, keyboard focus walks past the rendered rows and stays on its row when the list scrolls away, the
// highlighted search result is brought into view, and clearing a search shows the list as it was left.
import { join } from "node:path";
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { animationsEndedWithin, SCREENSHOT_ROOT, usePlayground } from "./harness.ts";

const playground = usePlayground("sidebar-window", { viewport: { width: 1200, height: 900 } });
const focusedEntry = (page: Page) =>
  page.evaluate(() => document.activeElement?.closest("[data-window-key]")?.getAttribute("data-window-key") ?? null);
const mount = async () => {
  const page = await playground.open("bench-sidebar");
  await page.evaluate(() => window.sidebarBench.mount());
  await page.locator('[data-slot="thread-row"]').first().waitFor();
  return page;
};

test("Tab walks past the rendered rows, and the focused row stays when the list scrolls away", async () => {
  const page = await mount();
  const rows = page.locator('[data-slot="thread-row"]');
  expect(await rows.count()).toBeLessThan(40);
  await rows.first().focus();
  const visited = new Set<string>();
  // A card is three stops: the row, then its Snooze and Settle.
  for (let step = 0; step < 150; step += 1) {
    await page.keyboard.press("Tab");
    const key = await focusedEntry(page);
    if (key !== null) visited.add(key);
  }
  expect(visited.size).toBeGreaterThan(40);
  const focused = await focusedEntry(page);
  expect(focused).toMatch(/#card$/);
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "sidebar-window", "tabbed.png") });
  await page.locator('[data-slot="scroll-area-viewport"]').first().evaluate((element) => (element.scrollTop = 0));
  await page.waitForTimeout(150);
  expect(await focusedEntry(page)).toBe(focused);
  expect(await rows.count()).toBeLessThan(50);
}, 120_000);

test("search hits are windowed and the highlighted one is scrolled into view", async () => {
  const page = await mount();
  // The count of steps below reads a settled list: the search starts once the list's first build is done.
  await page.locator('[data-testid="thread-list"] [data-window][data-window-built]').waitFor();
  const field = page.getByRole("combobox", { name: "Search threads" });
  await field.fill("ledger");
  const hits = page.locator('[data-slot="thread-search-result"]');
  await hits.first().waitFor();
  expect(await hits.count()).toBeLessThan(60);
  for (let step = 0; step < 45; step += 1) await field.press("ArrowDown");
  const active = await field.getAttribute("aria-activedescendant");
  expect(active).toBe("sidebar-thread-search-result-45");
  const highlighted = page.locator(`#${active}`);
  expect(await highlighted.getAttribute("aria-selected")).toBe("true");
  expect(await highlighted.isVisible()).toBe(true);
  const box = (await highlighted.boundingBox())!;
  expect(box.y + box.height).toBeLessThanOrEqual(900);
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "sidebar-window", "search.png") });
}, 120_000);

test("a search hides the list without dropping its rows: clearing it shows the same rows where the list was", async () => {
  const page = await mount();
  const viewport = page.locator('[data-slot="scroll-area-viewport"]').first();
  const listed = () =>
    page.evaluate(() => [...document.querySelectorAll('[data-testid="thread-list"] [data-window-key]')].map((entry) => entry.getAttribute("data-window-key")).join(" "));
  await page.locator('[data-testid="thread-list"] [data-window][data-window-built]').waitFor();
  const atTop = await listed();
  await viewport.evaluate((element) => (element.scrollTop = 3_000));
  // The window follows the scroll once the page has reported it (a busy page may take more than a poll's interval):
  // wait until the rows have changed and then stop changing.
  let before = atTop;
  await expect.poll(async () => (before === (before = await listed()) && before !== atTop ? before : "")).not.toBe("");
  const scrolled = await viewport.evaluate((element) => element.scrollTop);
  expect(scrolled).toBeGreaterThan(2_000);
  const probe = page.locator('[data-testid="thread-list"] [data-slot="thread-row"]').nth(2);
  await probe.evaluate((row) => row.setAttribute("data-probe", ""));
  const field = page.getByRole("combobox", { name: "Search threads" });
  await field.fill("ledger");
  await page.locator('[data-slot="thread-search-result"]').first().waitFor();
  expect(await page.locator("[data-probe]").isVisible()).toBe(false);
  await field.fill("");
  await expect.poll(() => viewport.evaluate((element) => element.scrollTop)).toBe(scrolled);
  await expect.poll(() => page.locator("[data-probe]").isVisible()).toBe(true);
  expect(await listed()).toBe(before);
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "sidebar-window", "search-cleared.png") });
}, 120_000);

test("a dragged pin follows the pointer in a scrolled list, the pins it passes make room, Escape cancels, and a drop reorders", async () => {
  const page = await mount();
  const viewport = page.locator('[data-slot="scroll-area-viewport"]').first();
  await viewport.evaluate((element) => (element.scrollTop = 40));
  const pins = page.locator('div[data-section="pinned"][data-thread-key]');
  await expect.poll(() => pins.count()).toBe(6);
  const keys = () => pins.evaluateAll((elements) => elements.map((element) => element.getAttribute("data-thread-key")));
  const shifts = () => pins.evaluateAll((elements) => elements.map((element) => new DOMMatrixReadOnly(getComputedStyle(element).transform).m42));
  const before = await keys();
  const reordersBefore = await page.evaluate(() => window.sidebarBench.reorders());
  const from = (await pins.nth(5).boundingBox())!;
  const x = from.x + from.width / 2;
  const press = async () => {
    await page.mouse.move(x, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(x, from.y + from.height / 2 - 10, { steps: 3 });
    await expect.poll(() => page.locator("[data-dragging]").count()).toBe(1);
  };
  // Over the second pin: the dragged one rides with the pointer, the second to fifth make room below it.
  await press();
  const second = (await pins.nth(1).boundingBox())!;
  await page.mouse.move(x, second.y + second.height / 2, { steps: 6 });
  await expect.poll(async () => (await shifts()).map((shift) => Math.sign(Math.round(shift)))).toEqual([0, 1, 1, 1, 1, -1]);
  await animationsEndedWithin(page.getByTestId("thread-list"));
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "sidebar-window", "pin-dragging.png") });
  // Escape cancels: nothing is written and the pins settle where they were.
  await page.keyboard.press("Escape");
  await page.mouse.up();
  await expect.poll(() => page.locator("[data-dragging]").count()).toBe(0);
  await expect.poll(shifts).toEqual([0, 0, 0, 0, 0, 0]);
  expect(await keys()).toEqual(before);
  expect(await page.evaluate(() => window.sidebarBench.reorders())).toBe(reordersBefore);
  // Dropped over the second pin: the last pin takes the second place, its keys written.
  await press();
  await page.mouse.move(x, second.y + second.height / 2, { steps: 6 });
  await page.mouse.up();
  await expect.poll(keys).toEqual([before[0], before[5], ...before.slice(1, 5)]);
  expect(await page.evaluate(() => window.sidebarBench.reorders())).toBeGreaterThan(reordersBefore);
}, 120_000);

test("Alt+ArrowUp and Alt+ArrowDown move a focused pin one place, and not past the ends", async () => {
  const page = await mount();
  const pins = page.locator('div[data-section="pinned"][data-thread-key]');
  await expect.poll(() => pins.count()).toBe(6);
  const keys = () => pins.evaluateAll((elements) => elements.map((element) => element.getAttribute("data-thread-key")));
  const before = await keys();
  const row = (key: string) => page.locator(`div[data-thread-key="${key}"] [data-slot="thread-row"]`);
  await row(before[2]!).focus();
  await page.keyboard.press("Alt+ArrowUp");
  await expect.poll(keys).toEqual([before[0], before[2], before[1], ...before.slice(3)]);
  // The moved pin keeps the focus, so it can go on moving.
  expect(await page.evaluate(() => document.activeElement?.closest("[data-thread-key]")?.getAttribute("data-thread-key"))).toBe(before[2]);
  await page.keyboard.press("Alt+ArrowUp");
  await expect.poll(keys).toEqual([before[2], before[0], before[1], ...before.slice(3)]);
  const reorders = await page.evaluate(() => window.sidebarBench.reorders());
  // At the top there is no place to go: nothing is written (the page has had its turn to handle the key).
  await page.keyboard.press("Alt+ArrowUp");
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
  expect(await keys()).toEqual([before[2], before[0], before[1], ...before.slice(3)]);
  expect(await page.evaluate(() => window.sidebarBench.reorders())).toBe(reorders);
  await page.keyboard.press("Alt+ArrowDown");
  await expect.poll(keys).toEqual([before[0], before[2], before[1], ...before.slice(3)]);
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "sidebar-window", "pin-moved.png") });
}, 120_000);

test("the first keystroke of a search builds the top hits at once and the rest of the screen from the top down, none wholly below it until later", async () => {
  const page = await mount();
  const readHits = () => {
    const area = document.querySelector('[data-slot="scroll-area-viewport"]')!.getBoundingClientRect();
    const hits = [...document.querySelectorAll('[data-slot="thread-search-result"]')]
      .map((hit) => hit.getBoundingClientRect())
      .map((box) => ({ top: box.top, bottom: box.bottom }))
      .sort((a, b) => a.top - b.top);
    return { top: area.top, bottom: area.bottom, hits };
  };
  type Hits = ReturnType<typeof readHits>;
  // From the first hit down, one after another with no hole.
  const expectTopDown = (seen: Hits) => {
    expect(seen.hits[0]!.top).toBeLessThan(seen.top + 200);
    seen.hits.slice(1).forEach((hit, index) => expect(hit.top - seen.hits[index]!.bottom).toBeLessThanOrEqual(2));
  };
  // In the frame after the keystroke, before the list has read where it is.
  const first = await page.evaluate(
    (read) =>
      new Promise<Hits>((resolve) => {
        const field = document.querySelector<HTMLInputElement>('[aria-label="Search threads"]')!;
        field.focus();
        field.value = "l";
        field.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText", data: "l" }));
        // the reader comes as its source: a function cannot cross into the page inside another one
        requestAnimationFrame(() => resolve(new Function(`return (${read})()`)() as Hits));
      }),
    readHits.toString(),
  );
  expect(first.hits.length).toBeGreaterThanOrEqual(2);
  expectTopDown(first);
  expect(first.hits.filter((hit) => hit.top >= first.bottom)).toEqual([]);
  // The screen fills over the next frames, still from the top down.
  await expect.poll(() => page.evaluate(readHits).then((seen) => (seen.hits.at(-1)?.bottom ?? 0) >= seen.bottom)).toBe(true);
  const screen = await page.evaluate(readHits);
  expectTopDown(screen);
  expect(screen.hits.length).toBeGreaterThan(10);
  // The rest of the window's reach follows once the page is idle.
  await expect.poll(() => page.locator('[data-slot="thread-search-result"]').count()).toBeGreaterThan(screen.hits.filter((hit) => hit.top < screen.bottom).length);
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "sidebar-window", "first-keystroke.png") });
}, 120_000);

test("the first build joins rows a few a frame, those on screen first and those around the screen after, and counts as built once all are in", async () => {
  const page = await playground.open("bench-sidebar");
  // Each frame from the mount until a few frames after the list counts as built: the rows in the list, whether each
  // lies wholly below the screen, and whether the list counts as built.
  const frames = await page.evaluate(
    () =>
      new Promise<Array<{ keys: string[]; below: string[]; built: boolean }>>((resolve) => {
        const seen: Array<{ keys: string[]; below: string[]; built: boolean }> = [];
        let after = -1;
        const record = () => {
          const list = document.querySelector('[data-testid="thread-list"] [data-window]');
          const area = document.querySelector('[data-slot="scroll-area-viewport"]')?.getBoundingClientRect();
          const entries = [...document.querySelectorAll<HTMLElement>('[data-testid="thread-list"] [data-window-key]')];
          seen.push({
            keys: entries.map((entry) => entry.dataset.windowKey!),
            below: area ? entries.filter((entry) => entry.getBoundingClientRect().top >= area.bottom).map((entry) => entry.dataset.windowKey!) : [],
            built: list?.hasAttribute("data-window-built") ?? false,
          });
          if (after < 0 && seen.at(-1)!.built) after = 5;
          if (after === 0 || seen.length > 600) return resolve(seen);
          if (after > 0) after -= 1;
          requestAnimationFrame(record);
        };
        void window.sidebarBench.mount();
        requestAnimationFrame(record);
      }),
  );
  const built = frames.findIndex((frame) => frame.built);
  expect(built).toBeGreaterThan(0);
  const added = frames.map((frame, index) => frame.keys.filter((key) => !(frames[index - 1]?.keys ?? []).includes(key)).length);
  expect(Math.max(...added)).toBeLessThanOrEqual(8);
  // The page's first rows run their code for the first time: the first frame with rows holds one.
  expect(added.find((count) => count > 0)).toBe(1);
  // Rows around the screen join, and only after the screen's own: none lies below it while the screen still fills.
  const firstBelow = frames.findIndex((frame) => frame.below.length > 0);
  expect(firstBelow).toBeGreaterThan(0);
  const screenRows = frames[firstBelow]!.keys.filter((key) => !frames[firstBelow]!.below.includes(key));
  expect(frames[firstBelow - 1]!.keys).toEqual(screenRows);
  // Counted as built, the list has every row it keeps.
  expect(frames.at(-1)!.keys).toEqual(frames[built]!.keys);
  expect(frames[built]!.keys.length).toBeGreaterThan(screenRows.length);
}, 120_000);

test("rows on screen stay the same elements when the list changes elsewhere, and a dropped pin moves its own row", async () => {
  const page = await mount();
  const rows = page.locator('[data-testid="thread-list"] [data-slot="thread-row"]');
  await expect.poll(() => rows.count()).toBeGreaterThan(8);
  // The first build joins rows over several frames: mark them once it is done.
  await page.locator('[data-testid="thread-list"] [data-window][data-window-built]').waitFor();
  // Mark every row element; a rebuilt row comes back unmarked.
  const mark = () => rows.evaluateAll((elements) => elements.forEach((element) => ((element as unknown as { probe: boolean }).probe = true)));
  const unmarked = () =>
    rows.evaluateAll((elements) =>
      elements.filter((element) => !(element as unknown as { probe?: boolean }).probe).map((element) => element.closest("[data-window-key]")!.getAttribute("data-window-key")),
    );
  const keys = () => rows.evaluateAll((elements) => elements.map((element) => element.closest("[data-window-key]")!.getAttribute("data-window-key")));
  await mark();
  const before = await keys();
  const snoozed = before[1]!;
  expect(snoozed).toMatch(/^env:thread-\d+#card$/);
  // A pin on screen is snoozed: it leaves, every shell list and entry map of the sidebar is new, and the rows that
  // stay keep their elements (a row coming onto the screen from below is new).
  await page.evaluate((id) => window.sidebarBench.snooze(id, Date.now() + 3_600_000), snoozed.slice("env:".length, -"#card".length));
  await expect.poll(keys).not.toContain(snoozed);
  expect((await unmarked()).filter((key) => before.includes(key))).toEqual([]);
  await mark();
  // The last pin dropped on the first: the pins reorder with their own elements.
  const pins = page.locator('div[data-section="pinned"][data-thread-key]');
  const last = (await pins.last().getAttribute("data-thread-key"))!;
  const from = (await pins.last().boundingBox())!;
  const to = (await pins.first().boundingBox())!;
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2 - 10, { steps: 3 });
  await page.mouse.move(to.x + to.width / 2, to.y + to.height / 2, { steps: 8 });
  await page.mouse.up();
  await expect.poll(() => pins.first().getAttribute("data-thread-key")).toBe(last);
  expect(await unmarked()).toEqual([]);
}, 120_000);
