import { expect, test } from "vitest";
import { usePlayground } from "./harness.ts";

const playground = usePlayground("content-blocks");

test("a wide table scrolls inside its container and an expanded row keeps its tint", async () => {
  const page = await playground.open("content-blocks");
  const scroll = await page.locator('[data-slot="table-container"]').evaluate((element) => ({
    scrolls: element.scrollWidth > element.clientWidth,
    page: document.documentElement.scrollWidth <= window.innerWidth,
  }));
  expect(scroll).toEqual({ scrolls: true, page: true });
  const background = (id: string) => page.locator(id).evaluate((element) => getComputedStyle(element).backgroundColor);
  expect(await background("#expanded-row")).not.toBe("rgba(0, 0, 0, 0)");
});

test("a first-line alert keeps the icon and action on the first text line while the text wraps", async () => {
  const page = await playground.open("content-blocks");
  const boxes = await page.locator("#alert").evaluate((alert) => {
    const top = (slot: string) => alert.querySelector(`[data-slot="${slot}"]`)?.getBoundingClientRect();
    return { icon: top("alert-icon"), title: top("alert-title"), action: top("alert-actions"), content: top("alert-content") };
  });
  expect(Math.abs((boxes.icon?.top ?? 0) - (boxes.title?.top ?? 0))).toBeLessThanOrEqual(1);
  expect(Math.abs((boxes.action?.top ?? 0) - (boxes.title?.top ?? 0))).toBeLessThanOrEqual(1);
  expect(boxes.content?.height ?? 0).toBeGreaterThan(40);
});
