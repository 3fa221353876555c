import { expect, test } from "vitest";
import { usePlayground } from "./harness.ts";

const playground = usePlayground("sortable");

const centreOf = async (selector: string) => {
  const box = (await playground.page.locator(selector).boundingBox())!;
  return { x: box.x + box.width / 2, y: box.y + box.height / 2, top: box.y, height: box.height };
};
const log = () => playground.page.evaluate(() => window.sortLog);
const transformOf = (selector: string) => playground.page.$eval(selector, (element) => (element as HTMLElement).style.transform);

test("a press released after 5 px is a click; 7 px starts a drag", async () => {
  const page = await playground.open("sortable");
  const start = await centreOf("#row-alpha");
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  await page.mouse.move(start.x, start.y + 5);
  await page.mouse.up();
  expect(await log()).toEqual(["click alpha"]);
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  await page.mouse.move(start.x, start.y + 7);
  expect(await log()).toEqual(["click alpha", "start alpha"]);
  await page.mouse.up();
  // the release does not click the row it was dropped on
  await page.waitForTimeout(100);
  expect(await log()).toEqual(["click alpha", "start alpha", "end alpha alpha"]);
});

test("dragging the first of three rows past the third's centre targets the third and shifts the others up", async () => {
  const page = await playground.open("sortable");
  const first = await centreOf("#row-alpha");
  const second = await centreOf("#row-beta");
  const third = await centreOf("#row-gamma");
  const rowAndGap = second.top - first.top;
  await page.mouse.move(first.x, first.y);
  await page.mouse.down();
  await page.mouse.move(first.x, first.y + 10, { steps: 2 });
  await page.mouse.move(first.x, third.y + 4 - 0, { steps: 4 });
  await page.mouse.move(first.x, third.y + 6, { steps: 2 });
  expect(await transformOf("#row-beta")).toBe(`translate3d(0px, ${-rowAndGap}px, 0px)`);
  expect(await transformOf("#row-gamma")).toBe(`translate3d(0px, ${-rowAndGap}px, 0px)`);
  expect(await transformOf("#row-alpha")).toBe(`translate3d(0px, ${Math.round(third.y + 6 - first.y)}px, 0px)`);
  await page.mouse.up();
  expect((await log()).at(-1)).toBe("end alpha gamma");
  await page.waitForFunction(() => [...document.querySelectorAll("li")].map((li) => li.id).join() === "row-beta,row-gamma,row-alpha");
});

test("Escape cancels a drag and never ends it", async () => {
  const page = await playground.open("sortable");
  const first = await centreOf("#row-alpha");
  await page.mouse.move(first.x, first.y);
  await page.mouse.down();
  await page.mouse.move(first.x, first.y + 60, { steps: 4 });
  await page.keyboard.press("Escape");
  await page.mouse.up();
  expect(await log()).toEqual(["start alpha", "cancel alpha"]);
  expect(await transformOf("#row-alpha")).toBe("");
});

test("a right-button press starts nothing", async () => {
  const page = await playground.open("sortable");
  const first = await centreOf("#row-alpha");
  await page.mouse.move(first.x, first.y);
  await page.mouse.down({ button: "right" });
  await page.mouse.move(first.x, first.y + 60, { steps: 4 });
  await page.mouse.up({ button: "right" });
  expect(await log()).toEqual([]);
});

test("the dragged row stays inside its container", async () => {
  const page = await playground.open("sortable");
  const first = await centreOf("#row-alpha");
  const sidebar = (await page.locator("#sidebar").boundingBox())!;
  await page.mouse.move(first.x, first.y);
  await page.mouse.down();
  await page.mouse.move(first.x, first.y - 10, { steps: 2 });
  await page.mouse.move(first.x, first.y - 200, { steps: 4 });
  const dragged = (await page.locator("#row-alpha").boundingBox())!;
  // the sidebar's 1 px border is outside its client area
  expect(dragged.y).toBeGreaterThanOrEqual(sidebar.y + 1 - 0.5);
  await page.mouse.up();
});

test("on a busy page whose timers fire late, the edge zone scrolls as fast as on an idle one", async () => {
  const page = await playground.open("sortable");
  const first = await centreOf("#row-alpha");
  // A busy page: the edge scroll's timer fires every 50 ms instead of every 5.
  await page.evaluate(() => {
    const native = window.setInterval.bind(window);
    window.setInterval = ((run: TimerHandler, ms?: number, ...rest: unknown[]) => native(run, Math.max(ms ?? 0, 50), ...rest)) as typeof window.setInterval;
  });
  await page.mouse.move(first.x, first.y);
  await page.mouse.down();
  await page.mouse.move(first.x, first.y + 10, { steps: 2 });
  // the row held at the far edge of the zone: 2 px a millisecond
  await page.mouse.move(first.x, first.y + 400, { steps: 2 });
  const sample = () => page.$eval("#sidebar", (element) => ({ top: element.scrollTop, at: performance.now() }));
  await page.waitForFunction(() => document.getElementById("sidebar")!.scrollTop > 0);
  const from = await sample();
  await page.waitForFunction((at) => performance.now() - at >= 400, from.at);
  const to = await sample();
  await page.mouse.up();
  // a speed per tick gives a tenth of that (0.2); a throttled page's timer, later still than 50 ms, loses some of it
  expect((to.top - from.top) / (to.at - from.at)).toBeGreaterThan(0.5);
});

test("holding the row in the bottom edge zone scrolls the sidebar, faster deeper in the zone, until its end", async () => {
  const page = await playground.open("sortable");
  const first = await centreOf("#row-alpha");
  const sidebar = (await page.locator("#sidebar").boundingBox())!;
  const scrollTop = () => page.$eval("#sidebar", (element) => element.scrollTop);
  const speedAt = async (y: number) => {
    await page.mouse.move(first.x, y, { steps: 2 });
    const before = await scrollTop();
    await page.waitForTimeout(200);
    return (await scrollTop()) - before;
  };
  await page.mouse.move(first.x, first.y);
  await page.mouse.down();
  await page.mouse.move(first.x, first.y + 10, { steps: 2 });
  // the 256 px sidebar's edge zone is its lowest 51 px; the row is 40 px high
  const shallow = await speedAt(first.y + (sidebar.height - 2 - 51) - 40 + 8);
  const deep = await speedAt(first.y + 400);
  expect(shallow).toBeGreaterThan(0);
  expect(deep).toBeGreaterThan(shallow);
  await page.waitForFunction(() => {
    const element = document.getElementById("sidebar")!;
    return element.scrollTop >= element.scrollHeight - element.clientHeight - 0.5;
  });
  await page.mouse.up();
});
