import { expect, test } from "vitest";
import { usePlayground } from "./harness.ts";

const playground = usePlayground("toggle");
const active = () => playground.page.evaluate(() => document.activeElement?.id);

test("a single-choice group: with a pressed, pressing b reports [b], pressing b again []", async () => {
  const page = await playground.open("toggle");
  await page.click("#single-b");
  await page.click("#single-b");
  expect(await page.textContent("#reports")).toBe('["b"] []');
  expect(await page.getAttribute("#single-b", "aria-pressed")).toBe("false");
});

test("Tab lands on the pressed toggle, then on the toggle the user focused last", async () => {
  const page = await playground.open("toggle");
  await page.focus("#before");
  await page.keyboard.press("Tab");
  expect(await active()).toBe("single-a");
  await page.keyboard.press("ArrowRight");
  expect(await active()).toBe("single-b");
  expect(await page.getAttribute("#single-b", "aria-pressed")).toBe("false");
  await page.keyboard.press("Shift+Tab");
  await page.keyboard.press("Tab");
  expect(await active()).toBe("single-b");
});

test("without looping ArrowRight on the last toggle stays; a disabled group has no tab stop", async () => {
  const page = await playground.open("toggle");
  await page.focus("#noloop-z");
  await page.keyboard.press("ArrowRight");
  expect(await active()).toBe("noloop-z");
  await page.keyboard.press("Home");
  expect(await active()).toBe("noloop-x");
  const disabled = await page.$$eval("#disabled [data-slot=toggle]", (els) =>
    els.map((el) => [el.getAttribute("tabindex"), el.getAttribute("aria-disabled")]),
  );
  expect(disabled).toEqual([
    ["-1", "true"],
    ["-1", "true"],
  ]);
});
