import { expect, test } from "vitest";
import { usePlayground } from "./harness.ts";

const playground = usePlayground("fields");

test("an invalid field shows the weaker destructive border, and the stronger one with a ring while focused", async () => {
  const page = await playground.open("fields");
  const frame = () =>
    page.$eval("#invalid", (el) => {
      const style = getComputedStyle(el.parentElement!);
      return { border: style.borderTopColor, shadow: style.boxShadow };
    });
  const rest = await frame();
  await page.focus("#invalid");
  await page.waitForTimeout(200);
  const focused = await frame();
  const alpha = (color: string) => Number(color.match(/\/ ([\d.]+)\)|, ([\d.]+)\)$/)?.slice(1).find(Boolean) ?? 1);
  expect(alpha(rest.border)).toBeCloseTo(0.36, 2);
  expect(alpha(focused.border)).toBeCloseTo(0.64, 2);
  expect(focused.shadow).toMatch(/0px 0px 0px 3px/);
});

test("a press on the magnifier focuses the search field; the clear button does not", async () => {
  const page = await playground.open("fields");
  await page.click("#magnifier");
  expect(await page.evaluate(() => document.activeElement?.id)).toBe("search");
  await page.focus("#name");
  await page.click("#clear");
  expect(await page.evaluate(() => document.activeElement?.id)).toBe("clear");
  expect(await page.inputValue("#search")).toBe("");
});

test("a draft input commits on Enter", async () => {
  const page = await playground.open("fields");
  await page.fill("#draft", "feature");
  expect(await page.textContent("#committed")).toBe("main");
  await page.press("#draft", "Enter");
  expect(await page.textContent("#committed")).toBe("feature");
});
