import { expect, test } from "vitest";
import { usePlayground } from "./harness.ts";

const playground = usePlayground("button");

test("a button without a type does not submit its form, a submit button does", async () => {
  const page = await playground.open("button");
  await page.click("#plain");
  expect(await page.getAttribute("#form", "data-submits")).toBe("0");
  await page.click("#submit");
  expect(await page.getAttribute("#form", "data-submits")).toBe("1");
});

test("a disabled button is faded and takes no pointer events", async () => {
  const page = await playground.open("button");
  const style = await page.$eval("#disabled", (el) => {
    const computed = getComputedStyle(el);
    return { opacity: computed.opacity, pointerEvents: computed.pointerEvents };
  });
  expect(style).toEqual({ opacity: "0.64", pointerEvents: "none" });
});

test("the focus ring shows after Tab and never after a mouse press", async () => {
  const page = await playground.open("button");
  const ring = (id: string) =>
    page.$eval(id, (el) => ({ focused: document.activeElement === el, visible: el.matches(":focus-visible") }));
  await page.click("#plain");
  expect(await ring("#plain")).toEqual({ focused: true, visible: false });
  await page.waitForTimeout(200);
  expect(await page.$eval("#plain", (el) => getComputedStyle(el).boxShadow)).not.toMatch(/0px 0px 0px 3px/);
  await page.keyboard.press("Tab");
  expect(await ring("#submit")).toEqual({ focused: true, visible: true });
  // ring-2 over a 1 px gap: a 3 px ring once the shadow transition has run
  await page.waitForFunction(() => /0px 0px 0px 3px/.test(getComputedStyle(document.getElementById("submit")!).boxShadow));
});

test("in a group of three only the middle child is square on both sides", async () => {
  const page = await playground.open("button");
  const radii = await page.$$eval("#group > *", (children) =>
    children.map((el) => {
      const s = getComputedStyle(el);
      return {
        start: s.borderTopLeftRadius !== "0px" && s.borderBottomLeftRadius !== "0px",
        end: s.borderTopRightRadius !== "0px" && s.borderBottomRightRadius !== "0px",
        startBorder: s.borderLeftWidth,
        endBorder: s.borderRightWidth,
      };
    }),
  );
  expect(radii).toEqual([
    { start: true, end: false, startBorder: "1px", endBorder: "0px" },
    { start: false, end: false, startBorder: "1px", endBorder: "0px" },
    { start: false, end: true, startBorder: "1px", endBorder: "1px" },
  ]);
  const single = await page.$eval("#single > *", (el) => getComputedStyle(el).borderRadius);
  expect(single).toBe("8px");
  expect(await page.getAttribute("#group", "data-orientation")).toBeNull();
});

test("an icon in an icon-xs button is 16 px on a narrow screen", async () => {
  const page = playground.page;
  await page.setViewportSize({ width: 500, height: 600 });
  await playground.open("button");
  const width = await page.$eval("#icon-xs svg", (el) => el.getBoundingClientRect().width);
  expect(width).toBe(16);
});
