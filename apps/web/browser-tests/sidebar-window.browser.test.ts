// The thread inbox over 2,000 threads in chromium (the playground's benchmark page): only a screenful of rows is in
// the document, keyboard focus walks past the rendered rows and stays on its row when the list scrolls away, the
// highlighted search result is brought into view, and clearing a search shows the list as it was left.
import { join } from "node:path";
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";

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
  for (let step = 0; step < 60; step += 1) {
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
  await viewport.evaluate((element) => (element.scrollTop = 3_000));
  // The window follows the scroll once the page has reported it: wait until the rows stop changing.
  let before = "";
  await expect.poll(async () => (before === (before = await listed()) ? before : "")).not.toBe("");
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
