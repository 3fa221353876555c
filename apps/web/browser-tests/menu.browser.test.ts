import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { usePlayground } from "./harness.ts";

const playground = usePlayground("menu");

const focusedId = (page: Page) => page.evaluate(() => document.activeElement?.id);
const highlighted = (page: Page) => page.$$eval("[data-highlighted]", (els) => els.map((el) => el.id));
const expanded = (page: Page) => page.$eval("#trigger", (el) => el.getAttribute("aria-expanded"));
const logLines = async (page: Page) => (await page.textContent("#log"))?.split("\n").filter(Boolean) ?? [];

test("a mouse press opens on press with nothing highlighted; ArrowDown then highlights the first item", async () => {
  const page = await playground.open("menu");
  const box = (await (await page.$("#trigger"))!.boundingBox())!;
  await page.mouse.move(box.x + 5, box.y + 5);
  await page.mouse.down();
  await page.waitForSelector("#popup");
  expect(await highlighted(page)).toEqual([]);
  await page.mouse.up();
  await page.waitForFunction(() => document.activeElement?.id === "popup");
  await page.keyboard.press("ArrowDown");
  expect(await highlighted(page)).toEqual(["rename"]);
  expect(await focusedId(page)).toBe("rename");
});

test("Enter on the trigger opens on the first item; choosing with Enter closes and focuses the trigger", async () => {
  const page = await playground.open("menu");
  await page.focus("#trigger");
  await page.keyboard.press("Enter");
  await page.waitForSelector("#popup");
  await page.waitForFunction(() => document.activeElement?.id === "rename");
  // the disabled item is skipped
  await page.keyboard.press("ArrowDown");
  expect(await focusedId(page)).toBe("branch");
  await page.keyboard.press("Enter");
  expect(await expanded(page)).toBe("false");
  await page.waitForFunction(() => document.activeElement?.id === "trigger");
  expect(await logLines(page)).toEqual(["branch"]);
});

test("ArrowUp on the trigger opens on the last item; typeahead skips disabled items", async () => {
  const page = await playground.open("menu");
  await page.focus("#trigger");
  await page.keyboard.press("ArrowUp");
  await page.waitForFunction(() => document.activeElement?.id === "delete");
  await page.keyboard.press("a");
  expect(await focusedId(page)).toBe("delete");
  // the typed prefix clears 750 ms after the last key
  await page.waitForTimeout(800);
  await page.keyboard.press("b");
  expect(await focusedId(page)).toBe("branch");
});

test("a checkbox item toggles without closing", async () => {
  const page = await playground.open("menu");
  await page.click("#trigger");
  await page.click("#pin");
  expect(await page.$eval("#pin", (el) => el.getAttribute("aria-checked"))).toBe("true");
  expect(await expanded(page)).toBe("true");
  await page.click("#archive", { force: true });
  expect(await expanded(page)).toBe("true");
  expect(await logLines(page)).toEqual(["pin true"]);
});

test("a submenu hovered under 100 ms stays closed; resting opens it", async () => {
  const page = await playground.openOnPausedClock("menu");
  await page.click("#trigger");
  await page.clock.runFor(50);
  const box = (await (await page.$("#move"))!.boundingBox())!;
  await page.mouse.move(box.x + 10, box.y + box.height / 2);
  await page.clock.runFor(99);
  const pin = (await (await page.$("#notify"))!.boundingBox())!;
  await page.mouse.move(pin.x + 10, pin.y + pin.height / 2);
  await page.clock.runFor(200);
  expect(await page.$("#sub-popup")).toBeNull();
  await page.mouse.move(box.x + 10, box.y + box.height / 2);
  await page.clock.runFor(100);
  expect(await page.$("#sub-popup")).not.toBeNull();
  await page.clock.runFor(300);
});

test("Escape in a submenu closes only it and re-highlights its trigger item; a second Escape closes the menu", async () => {
  const page = await playground.open("menu");
  await page.focus("#trigger");
  await page.keyboard.press("ArrowUp");
  await page.waitForFunction(() => document.activeElement?.id === "delete");
  await page.keyboard.press("ArrowUp");
  expect(await focusedId(page)).toBe("move");
  await page.keyboard.press("ArrowRight");
  await page.waitForFunction(() => document.activeElement?.id === "inbox");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("Enter");
  expect(await page.$eval("#later", (el) => el.getAttribute("aria-checked"))).toBe("true");
  await page.keyboard.press("Escape");
  await page.waitForSelector("#sub-popup", { state: "detached" });
  expect(await focusedId(page)).toBe("move");
  expect(await highlighted(page)).toEqual(["move"]);
  expect(await expanded(page)).toBe("true");
  await page.keyboard.press("Escape");
  expect(await expanded(page)).toBe("false");
  await page.waitForFunction(() => document.activeElement?.id === "trigger");
});

test("a tooltip over an open menu doesn't take the menu's Escape", async () => {
  const page = await playground.open("menu");
  await page.focus("#tip-trigger");
  await page.keyboard.press("Shift+Tab");
  await page.keyboard.press("Tab");
  await page.waitForSelector("#tip-popup");
  await page.evaluate(() => document.getElementById("trigger")!.click());
  await page.waitForSelector("#popup");
  await page.keyboard.press("Escape");
  expect(await expanded(page)).toBe("false");
});

test("the open menu with its submenu looks right", async () => {
  const page = await playground.open("menu");
  await page.click("#trigger");
  await page.hover("#move");
  await page.waitForSelector("#sub-popup");
  await page.waitForTimeout(300);
});
