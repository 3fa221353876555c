import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { animationsEnded, usePlayground } from "./harness.ts";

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

// The kept popover stays in the page while closed, hidden: it must be nothing there but for the next opening.
const keptHidden = (page: Page) => page.waitForFunction(() => document.getElementById("kept-popup")?.closest("[hidden]") != null);
/** The names of what the page gives assistive technology. */
async function accessibleNames(page: Page): Promise<string[]> {
  const session = await page.context().newCDPSession(page);
  const { nodes } = await session.send("Accessibility.getFullAXTree");
  await session.detach();
  return nodes.filter((node) => !node.ignored).map((node) => String(node.name?.value ?? ""));
}

test("a kept popover closed stays in the page as nothing: no hit, focus, Tab stop, find, accessible node or scroll; it opens as it was", async () => {
  const page = await playground.open("overlays");
  await page.click("#kept-trigger");
  await page.waitForFunction(() => document.activeElement?.id === "kept-field");
  await animationsEnded(page, "#kept-popup");
  const box = (await (await page.$("#kept-popup"))!.boundingBox())!;
  expect(await accessibleNames(page)).toEqual(expect.arrayContaining(["Saved filters", "Filter name"]));
  // the browser's find in the page, from the page's start: it searches inside a focused field otherwise
  const findFromStart = () =>
    page.evaluate(() => {
      (document.activeElement as HTMLElement | null)?.blur();
      getSelection()?.removeAllRanges();
      return (window as unknown as { find(text: string): boolean }).find("Marmalade");
    });
  expect(await findFromStart()).toBe(true);
  await page.$eval("#kept-field", (field) => Object.assign(field, { kept: true }));

  await page.keyboard.press("Escape");
  await keptHidden(page);
  const found = await findFromStart();
  const closed = await page.evaluate(({ x, y }) => {
    const popup = document.getElementById("kept-popup")!;
    const field = document.getElementById("kept-field")!;
    field.focus();
    const page = document.scrollingElement!;
    return {
      inPage: popup.isConnected,
      hit: popup.contains(document.elementFromPoint(x, y)),
      focused: document.activeElement?.id,
      visible: field.checkVisibility(),
      height: popup.closest("[data-kit-portal]")!.getBoundingClientRect().height,
      scrolls: page.scrollHeight > page.clientHeight || page.scrollWidth > page.clientWidth,
    };
  }, { x: box.x + box.width / 2, y: box.y + box.height / 2 });
  expect(found).toBe(false);
  // the field cannot take focus
  expect(closed).toEqual({ inPage: true, hit: false, focused: "", visible: false, height: 0, scrolls: false });
  expect(await accessibleNames(page)).not.toEqual(expect.arrayContaining(["Saved filters"]));
  expect(await accessibleNames(page)).not.toEqual(expect.arrayContaining(["Filter name"]));
  await page.focus("#after");
  await page.keyboard.press("Tab");
  expect(await focusedId(page)).not.toBe("kept-field");

  await page.click("#kept-trigger");
  await page.waitForFunction(() => document.activeElement?.id === "kept-field");
  expect(await page.$eval("#kept-field", (field) => (field as HTMLElement & { kept?: boolean }).kept === true && field.checkVisibility())).toBe(true);
  expect(await accessibleNames(page)).toEqual(expect.arrayContaining(["Saved filters", "Filter name"]));
  await animationsEnded(page, "#kept-popup");
});

test("a kept popover shown again paints above a popup opened since it was last shown", async () => {
  const page = await playground.open("overlays");
  await page.click("#kept-trigger");
  await page.waitForFunction(() => document.activeElement?.id === "kept-field");
  await animationsEnded(page, "#kept-popup");
  const kept = (await (await page.$("#kept-popup"))!.boundingBox())!;
  await page.keyboard.press("Escape");
  await keptHidden(page);
  // The hover popover opens where the kept one shows, and stays while the pointer rests on it, left of where the
  // kept one shows: a popup sits in the page's top left corner until its first placement, over the triggers.
  const at = await centre(page, "hover-trigger");
  await page.mouse.move(at.x, at.y);
  await page.waitForSelector("#hover-popup[data-open]");
  await animationsEnded(page, "#hover-popup");
  const hover = (await (await page.$("#hover-popup"))!.boundingBox())!;
  expect(kept.x - hover.x).toBeGreaterThan(20);
  await page.mouse.move(hover.x + (kept.x - hover.x) / 2, hover.y + hover.height / 2);
  // opened from the keyboard: no press dismisses the hover popover, and no focus leaves it
  await page.focus("#kept-trigger");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.activeElement?.id === "kept-field");
  await animationsEnded(page, "#kept-popup");
  const top = await page.evaluate(() => {
    const kept = document.getElementById("kept-popup")!.getBoundingClientRect();
    const hover = document.getElementById("hover-popup")!.getBoundingClientRect();
    const x = (Math.max(kept.left, hover.left) + Math.min(kept.right, hover.right)) / 2;
    const y = (Math.max(kept.top, hover.top) + Math.min(kept.bottom, hover.bottom)) / 2;
    return {
      overlap: Math.min(kept.right, hover.right) - Math.max(kept.left, hover.left) > 20 && Math.min(kept.bottom, hover.bottom) - Math.max(kept.top, hover.top) > 20,
      hoverOpen: document.getElementById("hover-popup")!.hasAttribute("data-open"),
      on: document.elementFromPoint(x, y)?.closest('[data-slot="popover-popup"]')?.id,
    };
  });
  expect(top).toEqual({ overlap: true, hoverOpen: true, on: "kept-popup" });
});
