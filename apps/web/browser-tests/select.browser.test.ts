import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { usePlayground } from "./harness.ts";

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
  expect(await expanded(page, "letter-trigger")).toBe("false");
  expect(await page.textContent("#log")).toBe("letter cobalt");
  await page.waitForFunction(() => document.activeElement?.id === "letter-trigger");
});

test("opening on the tenth option scrolls it into view and lays its text over the trigger's value", async () => {
  const page = await playground.open("select");
  await page.click("#model-trigger");
  await page.waitForSelector('[data-slot=select-positioner][data-side="none"]');
  await page.waitForTimeout(300);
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
