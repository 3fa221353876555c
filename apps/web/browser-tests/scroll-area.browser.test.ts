import { expect, test } from "vitest";
import { usePlayground } from "./harness.ts";

const playground = usePlayground("scroll-area");

const viewportOf = (id: string) => `#${id} > [data-slot=scroll-area-viewport]`;
const thumbOf = (id: string) => `#${id} [data-slot=scroll-area-thumb][data-orientation=vertical]`;

test("a 200 px track shows a 20 px thumb for 10× content and 16 px for 100×", async () => {
  const page = await playground.open("scroll-area");
  const height = (id: string) => page.$eval(thumbOf(id), (el) => el.getBoundingClientRect().height);
  expect(await page.$eval(`#ten [data-slot=scroll-area-scrollbar]`, (el) => el.clientHeight)).toBe(200);
  expect(await height("ten")).toBe(20);
  expect(await height("hundred")).toBe(16);
});

test("content that fits: no scrollbars, no corner, not focusable, zero overflow", async () => {
  const page = await playground.open("scroll-area");
  const state = await page.$eval("#fits", (root) => {
    const viewport = root.querySelector<HTMLElement>("[data-slot=scroll-area-viewport]")!;
    return {
      bars: root.querySelectorAll("[data-slot=scroll-area-scrollbar],[data-slot=scroll-area-corner]").length,
      tabIndex: viewport.tabIndex,
      attributes: root.getAttributeNames().filter((name) => name.includes("overflow")),
      yStart: viewport.style.getPropertyValue("--scroll-area-overflow-y-start"),
    };
  });
  expect(state).toEqual({ bars: 0, tabIndex: -1, attributes: [], yStart: "0px" });
  expect(await page.$$eval("#both [data-slot=scroll-area-corner]", (els) => els.length)).toBe(1);
});

test("the top fade band follows the scrolled distance up to 24 px", async () => {
  const page = await playground.open("scroll-area");
  const band = async (top: number) => {
    await page.$eval(viewportOf("fade"), (el, y) => (el.scrollTop = y), top);
    await page.waitForFunction(
      ([selector, y]) => document.querySelector<HTMLElement>(selector as string)!.style.getPropertyValue("--scroll-area-overflow-y-start") === `${y}px`,
      [viewportOf("fade"), top],
    );
    // the opacity of the mask at the viewport's top edge and just below the band
    return page.$eval(viewportOf("fade"), (el) => ({
      start: el.style.getPropertyValue("--scroll-area-overflow-y-start"),
      mask: getComputedStyle(el).maskImage,
      top: el.hasAttribute("data-overflow-y-start"),
    }));
  };
  // the first gradient fades the top edge: transparent at 0, opaque at the band's end
  const topBand = (mask: string) => mask.match(/^linear-gradient\([^)]*\)[^)]*\) ([\d.]+px)\)/)?.[1];
  const atTop = await band(0);
  expect(atTop.top).toBe(false);
  expect(atTop.start).toBe("0px");
  expect(topBand(atTop.mask)).toBe("0px");
  expect(topBand((await band(10)).mask)).toBe("10px");
  const far = await band(100);
  expect(topBand(far.mask)).toBe("24px");
  expect(far.top).toBe(true);
});

test("the scrolling state ends 500 ms after the last scroll; the bar fades 300 ms later over 150 ms", async () => {
  const page = await playground.isolate();
  await page.clock.install();
  await playground.open("scroll-area");
  // from here on page time moves only when the test says so
  await page.clock.pauseAt(Date.now() + 1_000);
  const bar = `#ten [data-slot=scroll-area-scrollbar]`;
  await page.$eval(viewportOf("ten"), (el) => (el.scrollTop = 50));
  await page.waitForSelector(`${bar}[data-scrolling]`);
  const shown = await page.$eval(bar, (el) => ({ delay: getComputedStyle(el).transitionDelay, opacity: getComputedStyle(el).opacity }));
  expect(shown.delay).toBe("0s");
  await page.clock.runFor(499);
  expect(await page.$eval(bar, (el) => el.hasAttribute("data-scrolling"))).toBe(true);
  await page.clock.runFor(1);
  await page.waitForSelector(`${bar}:not([data-scrolling])`);
  const fading = await page.$eval(bar, (el) => {
    const style = getComputedStyle(el);
    return { delay: style.transitionDelay, duration: style.transitionDuration, hovering: el.hasAttribute("data-hovering") };
  });
  expect(fading).toEqual({ delay: "0.3s", duration: "0.15s", hovering: false });
});

test("a press on the track below the thumb centres the thumb under the pointer", async () => {
  const page = await playground.open("scroll-area");
  const track = (await page.$(`#ten [data-slot=scroll-area-scrollbar]`))!;
  const box = (await track.boundingBox())!;
  await page.mouse.move(box.x + 3, box.y + 150);
  await page.mouse.down();
  await page.mouse.up();
  await page.waitForFunction((selector) => /translate3d\(0px, [1-9]/.test(document.querySelector<HTMLElement>(selector)!.style.transform), thumbOf("ten"));
  const thumb = await page.$eval(thumbOf("ten"), (el) => {
    const rect = el.getBoundingClientRect();
    return rect.top + rect.height / 2;
  });
  expect(thumb).toBeCloseTo(box.y + 150, 0);
});
