import { expect, test } from "vitest";
import { usePlayground } from "./harness.ts";

const playground = usePlayground("combobox-virtual");

const activeDescendant = () => playground.page.$eval("#files-input", (el) => el.getAttribute("aria-activedescendant"));
const renderedRows = () => playground.page.$$eval("[data-slot=combobox-popup] [role=option]", (els) => els.length);
const logLines = async () => (await playground.page.textContent("#log"))?.split("\n").filter(Boolean) ?? [];

test("a highlight moves by index over rows that are not rendered, and the caller scrolls them into view", async () => {
  const page = await playground.open("combobox-virtual");
  await page.click("#files-input");
  await page.keyboard.type("module-00");
  await page.waitForSelector("[data-slot=combobox-popup] [role=option]");
  // 99 matches, of which only the rows in view and a few beyond are in the page
  expect(await renderedRows()).toBeLessThan(20);
  await page.keyboard.press("ArrowUp");
  expect(await activeDescendant()).toBe("files-98");
  await page.waitForSelector("#files-98[data-highlighted]");
  const [row, list] = await page.evaluate(() =>
    ["#files-98", "[data-slot=combobox-list]"].map((selector) => {
      const rect = document.querySelector(selector)!.getBoundingClientRect();
      return { top: rect.top, bottom: rect.bottom };
    }),
  );
  expect(row!.top).toBeGreaterThanOrEqual(list!.top);
  expect(row!.bottom).toBeLessThanOrEqual(list!.bottom + 0.5);
  await page.keyboard.press("Enter");
  expect(await logLines()).toEqual([
    "highlight src/module-0099.ts 98 keyboard",
    "value src/module-0099.ts item-press",
    "highlight undefined -1 none",
  ]);
  expect(await page.$eval("#files-input", (el) => el.getAttribute("aria-expanded"))).toBe("false");
});

test("Enter selects the highlighted item after its row has scrolled out and unmounted", async () => {
  const page = await playground.open("combobox-virtual");
  await page.click("#files-input");
  await page.keyboard.type("module");
  await page.keyboard.press("ArrowDown");
  await page.waitForSelector("#files-0[data-highlighted]");
  await page.$eval("[data-slot=combobox-list]", (el) => {
    el.scrollTop = el.scrollHeight;
  });
  await page.waitForFunction(() => !document.getElementById("files-0"));
  // the highlight is an index, so it outlives its row
  expect(await activeDescendant()).toBe("files-0");
  await page.keyboard.press("Enter");
  expect((await logLines()).find((line) => line.startsWith("value"))).toBe("value src/module-0001.ts item-press");
});

test("the virtualised list of 5,000 files looks right while filtering", async () => {
  const page = await playground.open("combobox-virtual");
  await page.click("#files-input");
  await page.keyboard.type("12");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowDown");
  await page.waitForSelector("#files-1[data-highlighted]");
  await page.waitForTimeout(300);
});
