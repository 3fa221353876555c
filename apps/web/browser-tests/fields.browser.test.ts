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
  // the ring once the shadow transition has run
  await page.waitForFunction(() => /0px 0px 0px 3px/.test(getComputedStyle(document.getElementById("invalid")!.parentElement!).boxShadow));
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

test("icons in a group take the field size, and an icon-xs button inside the group keeps the default icon size", async () => {
  const page = await playground.open("fields");
  const width = (selector: string) => page.$eval(selector, (el) => el.getBoundingClientRect().width);
  // from 640 px on: 16 px addon icons, and 16 px (not 14 px) in the group's icon-xs button
  expect(await width("#magnifier svg")).toBe(16);
  expect(await width("#clear svg")).toBe(16);
  await page.setViewportSize({ width: 500, height: 600 });
  expect(await width("#magnifier svg")).toBe(18);
  expect(await width("#clear svg")).toBe(18);
});
