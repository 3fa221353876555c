import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { animationsEnded, usePlayground } from "./harness.ts";

const playground = usePlayground("select");

const hidden = (page: Page) => page.$eval('input[name="letter"]', (el) => (el as HTMLInputElement).value);
const expanded = (page: Page, id: string) => page.$eval(`#${id}`, (el) => el.getAttribute("aria-expanded"));

test("typing c three times on the closed trigger selects Charlie, Cobalt, Charlie without opening", async () => {
  const page = await playground.open("select");
  expect(await hidden(page)).toBe("");
  // the labels are known once the list has been open
  await page.click("#letter-trigger");
  await page.waitForSelector("[role=option]");
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => document.activeElement?.id === "letter-trigger");
  const picked: string[] = [];
  for (let i = 0; i < 3; i++) {
    await page.keyboard.press("c");
    picked.push(await hidden(page));
  }
  expect(picked).toEqual(["charlie", "cobalt", "charlie"]);
  expect(await expanded(page, "letter-trigger")).toBe("false");
  expect(await page.textContent("#letter-trigger [data-slot=select-value]")).toBe("Charlie");
  // The trigger ends with its hidden chevron, marked open while the list is.
  const icon = "#letter-trigger > [data-slot=select-icon]";
  expect(await page.getAttribute(icon, "aria-hidden")).toBe("true");
  expect(await page.getAttribute(icon, "data-popup-open")).toBeNull();
  await page.click("#letter-trigger");
  await page.waitForSelector("[role=option]");
  expect(await page.getAttribute(icon, "data-popup-open")).toBe("");
  await page.keyboard.press("Escape");
});

test("re-choosing the selected option closes and reports nothing; ArrowDown on the last option stays", async () => {
  const page = await playground.open("select");
  await page.focus("#letter-trigger");
  await page.keyboard.press("ArrowDown");
  await page.waitForFunction(() => document.activeElement?.textContent === "Alpha");
  await page.keyboard.press("End");
  await page.keyboard.press("ArrowDown");
  expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Cobalt");
  await page.keyboard.press("Enter");
  expect(await hidden(page)).toBe("cobalt");
  await page.keyboard.press("ArrowDown");
  await page.waitForFunction(() => document.activeElement?.textContent === "Cobalt");
  await page.keyboard.press("Enter");
  // The list closes through its exit transition; a loaded machine may take more than one frame.
  await expect.poll(() => expanded(page, "letter-trigger")).toBe("false");
  expect(await page.textContent("#log")).toBe("letter cobalt");
  await page.waitForFunction(() => document.activeElement?.id === "letter-trigger");
});

test("a key pressed before the page's next turn after a choice reaches the trigger, not the leaving list", async () => {
  const page = await playground.open("select");
  await page.focus("#letter-trigger");
  await page.keyboard.press("ArrowDown");
  await page.waitForFunction(() => document.activeElement?.textContent === "Alpha");
  // A busy page runs waiting input before its timers; both keys go out within one task to show that order.
  const after = await page.evaluate(() => {
    const key = (name: string) =>
      document.activeElement?.dispatchEvent(new KeyboardEvent("keydown", { key: name, bubbles: true, cancelable: true }));
    key("Enter");
    const focused = document.activeElement?.id;
    key("ArrowDown");
    return { focused, expanded: document.querySelector("#letter-trigger")?.getAttribute("aria-expanded") };
  });
  expect(after).toEqual({ focused: "letter-trigger", expanded: "true" });
  expect(await hidden(page)).toBe("alpha");
});

test("the mouse leaving an option of the list on its way out leaves the focus where it went after the choice", async () => {
  const page = await playground.open("select");
  await page.click("#letter-trigger");
  await page.hover("[role=option]:has-text('Charlie')");
  await page.waitForSelector("[role=option][data-highlighted]");
  await page.click("[role=option]:has-text('Charlie')");
  // Within the exit transition: focus moves to another field, then the pointer leaves the chosen option.
  const left = await page.evaluate(() => {
    document.querySelector<HTMLElement>("#model-trigger")!.focus();
    const option = document.querySelector("[role=option][data-highlighted]");
    option?.dispatchEvent(new PointerEvent("pointerleave", { pointerType: "mouse" }));
    return { leaving: option !== null, focused: document.activeElement?.id };
  });
  expect(left).toEqual({ leaving: true, focused: "model-trigger" });
  await page.waitForSelector("[data-slot=select-popup]", { state: "detached" });
  expect(await page.evaluate(() => document.activeElement?.id)).toBe("model-trigger");
  expect(await hidden(page)).toBe("charlie");
});

test("opening on the tenth option scrolls it into view and lays its text over the trigger's value", async () => {
  const page = await playground.open("select");
  await page.click("#model-trigger");
  await page.waitForSelector('[data-slot=select-positioner][data-side="none"]');
  // measured at rest: the opening's scale moves the option's text off the value until it has ended
  await animationsEnded(page, "[data-slot=select-popup]");
  const [value, text, list, trigger, item] = await page.evaluate(() => {
    const rect = (el: Element | null) => el!.getBoundingClientRect();
    const option = document.querySelector('[role=option][aria-selected="true"]')!;
    return [
      rect(document.querySelector("#model-trigger [data-slot=select-value]")),
      rect(option.querySelector("[data-slot=select-item-text]")),
      rect(document.querySelector("[data-slot=select-list]")),
      rect(document.querySelector("#model-trigger")),
      rect(option),
    ].map((r) => ({ left: r.left, top: r.top, bottom: r.bottom, height: r.height }));
  });
  expect(Math.abs(value!.left - text!.left)).toBeLessThan(1.5);
  // the option's middle sits on the trigger's middle
  expect(Math.abs(trigger!.top + trigger!.height / 2 - (item!.top + item!.height / 2))).toBeLessThan(1.5);
  expect(text!.top).toBeGreaterThanOrEqual(list!.top);
  expect(text!.bottom).toBeLessThanOrEqual(list!.bottom);
  expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Model 10");
});

test("scroll arrows show at the edges that can scroll, and a resting mouse scrolls one option per 40 ms to the end", async () => {
  const page = await playground.openOnPausedClock("select");
  await page.click("#model-trigger");
  await page.clock.runFor(300);
  const arrows = () =>
    page.$$eval("[data-slot^=select-scroll]", (els) => els.map((el) => `${el.getAttribute("data-direction")} ${el.getAttribute("data-side")}`));
  const scrollTop = () => page.$eval("[data-slot=select-list]", (el) => el.scrollTop);
  // Model 10 sits mid-list, so both ways are open
  expect(await arrows()).toEqual(["up none", "down none"]);
  const optionHeight = await page.$eval("[role=option]", (el) => el.getBoundingClientRect().height);
  const start = await scrollTop();
  const down = await page.$eval("[data-slot=select-scroll-down-arrow]", (el) => {
    const rect = el.getBoundingClientRect();
    return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 };
  });
  await page.mouse.move(down.x, down.y);
  await page.clock.runFor(39);
  expect(await scrollTop()).toBe(start);
  await page.clock.runFor(1);
  // scroll offsets snap to device pixels
  expect(Math.abs((await scrollTop()) - (start + optionHeight))).toBeLessThan(1);
  await page.clock.runFor(2_000);
  const end = await page.$eval("[data-slot=select-list]", (el) => el.scrollHeight - el.clientHeight);
  expect(Math.abs((await scrollTop()) - end)).toBeLessThan(1);
  expect(await arrows()).toEqual(["up none"]);
  // leaving the arrow stops the scrolling
  const up = await page.$eval("[data-slot=select-scroll-up-arrow]", (el) => {
    const rect = el.getBoundingClientRect();
    return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 };
  });
  await page.mouse.move(up.x, up.y);
  await page.clock.runFor(80);
  await page.mouse.move(up.x + 300, up.y + 300);
  const left = await scrollTop();
  expect(end - left).toBeGreaterThan(optionHeight);
  await page.clock.runFor(400);
  expect(await scrollTop()).toBe(left);
  expect(await arrows()).toEqual(["up none", "down none"]);
});

test("a touch open anchors the list beside the trigger, not over it, with no scroll arrows", async () => {
  await playground.isolate({ hasTouch: true });
  const page = await playground.open("select");
  await page.tap("#model-trigger");
  // twenty options do not fit below, so it takes the side above on the same axis
  await page.waitForSelector('[data-slot=select-positioner][data-side="top"]');
  await page.waitForTimeout(300);
  const [list, trigger] = await page.evaluate(() =>
    ["[data-slot=select-list]", "#model-trigger"].map((selector) => document.querySelector(selector)!.getBoundingClientRect()),
  );
  expect(list!.bottom).toBeLessThanOrEqual(trigger!.top);
  expect(await page.$eval("#model-trigger", (el) => el.getAttribute("data-popup-side"))).toBe("top");
  expect(await page.$eval("[data-slot=select-list]", (el) => el.scrollHeight > el.clientHeight)).toBe(true);
  expect(await page.$$eval("[data-slot^=select-scroll]", (els) => els.length)).toBe(0);
});
