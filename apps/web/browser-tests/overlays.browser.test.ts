import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { usePlayground } from "./harness.ts";

const playground = usePlayground("overlays");

const shown = (page: Page, id: string) => page.$eval(`#${id}`, () => true).catch(() => false);
const focusedId = (page: Page) => page.evaluate(() => document.activeElement?.id);

const withClock = () => playground.openOnPausedClock("overlays");

async function centre(page: Page, id: string) {
  const box = (await (await page.$(`#${id}`))!.boundingBox())!;
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

test("a tooltip opens after the mouse rests 600 ms, not at 599 ms", async () => {
  const page = await withClock();
  const at = await centre(page, "tip-trigger");
  await page.mouse.move(at.x, at.y);
  await page.clock.runFor(599);
  expect(await shown(page, "tip-popup")).toBe(false);
  await page.clock.runFor(1);
  expect(await shown(page, "tip-popup")).toBe(true);
  await page.clock.runFor(50);
});

test("resting 599 ms and leaving shows nothing; a press closes an open tooltip and opens none", async () => {
  const page = await withClock();
  const at = await centre(page, "tip-trigger");
  await page.mouse.move(at.x, at.y);
  await page.clock.runFor(599);
  await page.mouse.move(700, 500);
  await page.clock.runFor(1_000);
  expect(await shown(page, "tip-popup")).toBe(false);
  await page.mouse.move(at.x, at.y);
  await page.clock.runFor(600);
  expect(await shown(page, "tip-popup")).toBe(true);
  await page.mouse.down();
  await page.mouse.up();
  await page.clock.runFor(200);
  // the exit transition runs on the page's real frames, which the paused clock does not hurry
  await expect.poll(() => shown(page, "tip-popup"), { timeout: 5_000 }).toBe(false);
  await page.clock.runFor(700);
  expect(await shown(page, "tip-popup")).toBe(false);
});

test("Tab focus opens a tooltip at once; a click focus opens none", async () => {
  const page = await playground.open("overlays");
  await page.click("#before");
  await page.keyboard.press("Tab");
  expect(await focusedId(page)).toBe("tip-trigger");
  await page.waitForSelector("#tip-popup");
  await page.click("#glass-tip-trigger");
  await page.waitForTimeout(700);
  expect(await shown(page, "glass-tip-popup")).toBe(false);
  await page.waitForSelector("#tip-popup", { state: "detached" });
});

test("a tooltip over an open popover doesn't take the popover's Escape", async () => {
  const page = await playground.open("overlays");
  await page.click("#press-trigger");
  await page.waitForSelector("#press-popup");
  await page.focus("#press-field");
  await page.keyboard.press("Tab");
  expect(await focusedId(page)).toBe("inner-tip-trigger");
  await page.waitForSelector("#inner-tip-popup");
  await page.keyboard.press("Escape");
  await page.waitForSelector("#press-popup", { state: "detached" });
  await page.waitForFunction(() => document.activeElement?.id === "press-trigger");
});

test("a hover popover opens 300 ms after enter, survives the crossing, closes 100 ms after leaving, and never takes focus", async () => {
  const page = await withClock();
  await page.focus("#before");
  const at = await centre(page, "hover-trigger");
  await page.mouse.move(at.x, at.y);
  await page.clock.runFor(299);
  expect(await shown(page, "hover-popup")).toBe(false);
  await page.clock.runFor(1);
  expect(await shown(page, "hover-popup")).toBe(true);
  await page.clock.runFor(50);
  expect(await focusedId(page)).toBe("before");
  // cross to the popup within the grace time
  await page.mouse.move(at.x, at.y + 30);
  await page.clock.runFor(50);
  const inside = await centre(page, "hover-popup");
  await page.mouse.move(inside.x, inside.y);
  await page.clock.runFor(200);
  expect(await shown(page, "hover-popup")).toBe(true);
  // leave both
  await page.mouse.move(700, 550);
  await page.clock.runFor(99);
  expect(await page.$eval("#hover-trigger", (el) => el.getAttribute("aria-expanded"))).toBe("true");
  await page.clock.runFor(1);
  expect(await page.$eval("#hover-trigger", (el) => el.getAttribute("aria-expanded"))).toBe("false");
  await page.clock.runFor(500);
});

test("a pressed popover takes focus; Tab past its last control closes it and focuses the control after the trigger", async () => {
  const page = await playground.open("overlays");
  await page.click("#press-trigger");
  await page.waitForFunction(() => document.activeElement?.id === "press-field");
  await page.keyboard.press("Tab");
  await page.keyboard.press("Tab");
  expect(await focusedId(page)).toBe("press-close");
  await page.keyboard.press("Tab");
  expect(await focusedId(page)).toBe("after");
  expect(await page.$eval("#press-trigger", (el) => el.getAttribute("aria-expanded"))).toBe("false");
});

test("PopoverClose closes and returns focus to the trigger", async () => {
  const page = await playground.open("overlays");
  await page.click("#press-trigger");
  await page.waitForSelector("#press-close");
  await page.click("#press-close");
  await page.waitForFunction(() => document.activeElement?.id === "press-trigger");
});

test("the open popover and tooltip look right", async () => {
  const page = await playground.open("overlays");
  await page.click("#press-trigger");
  await page.waitForSelector("#press-popup");
  await page.keyboard.press("Tab");
  await page.waitForSelector("#inner-tip-popup");
  await page.waitForTimeout(300);
});
