// The title bar's sidebar toggle against a real `kavri serve`: drawn in the window's top-left corner, it is the first
// stop of the Tab order (before the sidebar's brand link), in a wide window and on a phone, and it works by Enter as by
// click.
import { join } from "node:path";
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { failOnConsoleErrors, SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace } from "./realWorkspace.ts";

const playground = usePlayground("sidebar-toggle");
failOnConsoleErrors();
const workspace = useRealWorkspace();

const shot = (page: Page, name: string) => page.screenshot({ path: join(SCREENSHOT_ROOT, "sidebar-toggle", `${name}.png`) });
const focusedName = (page: Page) =>
  page.evaluate(() => {
    const active = document.activeElement;
    return active && active !== document.body ? (active.getAttribute("aria-label") ?? active.textContent ?? "").trim() : "<body>";
  });
const sidebarState = (page: Page) => page.locator('[data-slot="sidebar"]').first().getAttribute("data-state");

test.each([
  // beside the sidebar, the next stop is the brand link at the top of the sidebar's header
  { name: "wide window", viewport: { width: 1200, height: 800 }, next: "Go to threads" },
  // the phone's sidebar is a sheet that is closed, so the next stop is in the routed view
  { name: "phone", viewport: { width: 390, height: 844 }, next: "Add a project" },
])("$name: the first Tab reaches the sidebar toggle at the top-left, then $next; Shift+Tab returns to the toggle", async ({ name, viewport, next }) => {
  const w = workspace();
  const page = await playground.isolate({ viewport });
  await w.open(page, "/");
  await page.getByRole("button", { name: "Toggle main sidebar" }).waitFor({ timeout: 60_000 });

  await page.keyboard.press("Tab");
  expect(await focusedName(page)).toBe("Toggle main sidebar");
  await shot(page, `${name.replace(" ", "-")}-first-tab`);
  await page.keyboard.press("Tab");
  expect(await focusedName(page)).toBe(next);
  await page.keyboard.press("Shift+Tab");
  expect(await focusedName(page)).toBe("Toggle main sidebar");
});

test("in a wide window the toggle reached by Tab folds and unfolds the sidebar by Enter, and by click", async () => {
  const w = workspace();
  const page = await playground.isolate({ viewport: { width: 1200, height: 800 } });
  await w.open(page, "/");
  const toggle = page.getByRole("button", { name: "Toggle main sidebar" });
  await toggle.waitFor({ timeout: 60_000 });
  await expect.poll(() => sidebarState(page)).toBe("expanded");

  await page.keyboard.press("Tab");
  expect(await focusedName(page)).toBe("Toggle main sidebar");
  await page.keyboard.press("Enter");
  await expect.poll(() => sidebarState(page)).toBe("collapsed");
  await shot(page, "collapsed-by-enter");
  await page.keyboard.press("Enter");
  await expect.poll(() => sidebarState(page)).toBe("expanded");
  await toggle.click();
  await expect.poll(() => sidebarState(page)).toBe("collapsed");
  await toggle.click();
  await expect.poll(() => sidebarState(page)).toBe("expanded");
});

test("on a narrow window the open sheet shows a toggle at its top-left that closes it, by click and by Enter", async () => {
  const w = workspace();
  const page = await playground.isolate({ viewport: { width: 700, height: 800 } });
  await w.open(page, "/");
  await page.getByRole("button", { name: "Toggle main sidebar" }).click({ timeout: 60_000 });
  const sheet = page.locator('[role="dialog"][data-mobile="true"]');
  await sheet.waitFor();
  // The title bar's own toggle lies under the sheet, which covers the window but for a thin strip: the sheet's header
  // needs one of its own, drawn where the title bar's is, or a mouse has nothing to close it by.
  const toggle = sheet.locator('[data-slot="sidebar-chrome-header"] [data-slot="sidebar-trigger"]');
  await toggle.waitFor({ timeout: 5_000 });
  const box = (await toggle.boundingBox())!;
  expect(box.x).toBeLessThan(48);
  expect(await page.evaluate(([x, y]) => document.elementFromPoint(x!, y!)?.closest('[data-slot="sidebar-trigger"]') !== null, [box.x + box.width / 2, box.y + box.height / 2])).toBe(true);
  expect(await toggle.getAttribute("aria-pressed")).toBe("true");
  await shot(page, "narrow-sheet-open");
  await toggle.click();
  await expect.poll(() => sheet.count()).toBe(0);

  await page.getByRole("button", { name: "Toggle main sidebar" }).click();
  await toggle.waitFor();
  await toggle.focus();
  await page.keyboard.press("Enter");
  await expect.poll(() => sheet.count()).toBe(0);
});
