import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { usePlayground } from "./harness.ts";

const playground = usePlayground("scroll-area");

const viewportOf = (id: string) => `#${id} > [data-slot=scroll-area-viewport]`;
const thumbOf = (id: string) => `#${id} [data-slot=scroll-area-thumb][data-orientation=vertical]`;
/** The bar and its thumb are drawn once the area has measured its content, after the page reports ready. */
const drawnThumb = (page: Page, id: string) => page.waitForSelector(thumbOf(id));

test("a 200 px track shows a 20 px thumb for 10× content and 16 px for 100×", async () => {
  const page = await playground.open("scroll-area");
  const height = async (id: string) => (await drawnThumb(page, id)).evaluate((el) => el.getBoundingClientRect().height);
  expect(await height("ten")).toBe(20);
  expect(await page.$eval(`#ten [data-slot=scroll-area-scrollbar]`, (el) => el.clientHeight)).toBe(200);
  expect(await height("hundred")).toBe(16);
});

test("content that fits: no scrollbars, no corner, not focusable, zero overflow, no fade until it overflows", async () => {
  const page = await playground.open("scroll-area");
  // measured: every area on the page measures in the same observer pass, the one that draws #both's corner
  await page.waitForSelector("#both [data-slot=scroll-area-corner]");
  expect(await page.$$eval("#both [data-slot=scroll-area-corner]", (els) => els.length)).toBe(1);
  const state = await page.$eval("#fits", (root) => {
    const viewport = root.querySelector<HTMLElement>("[data-slot=scroll-area-viewport]")!;
    return {
      bars: root.querySelectorAll("[data-slot=scroll-area-scrollbar],[data-slot=scroll-area-corner]").length,
      tabIndex: viewport.tabIndex,
      attributes: root.getAttributeNames().filter((name) => name.includes("overflow")),
      yStart: getComputedStyle(viewport).getPropertyValue("--scroll-area-overflow-y-start"),
      mask: getComputedStyle(viewport).maskImage,
      // nothing to write: a write from the observer would have the page restyle the content and lay it out again
      written: [viewport.style.length, root.style.length],
    };
  });
  expect(state).toEqual({ bars: 0, tabIndex: -1, attributes: [], yStart: "0px", mask: "none", written: [0, 0] });
  // grown past its box, the fade comes with the bottom band at its full 24 px (the measured distances kept)
  await page.$eval(viewportOf("fits"), (viewport) => ((viewport.firstElementChild as HTMLElement).style.height = "400px"));
  await page.waitForSelector("#fits[data-overflow-y-end]");
  const bottomBand = (mask: string) => mask.match(/^linear-gradient\([^)]*\)[^)]*\) [\d.]+px\), linear-gradient\([^)]*\)[^)]*\) ([\d.]+px)\)/)?.[1];
  expect(bottomBand(await page.$eval(viewportOf("fits"), (el) => getComputedStyle(el).maskImage))).toBe("24px");
});

test("the top fade band follows the scrolled distance up to 24 px", async () => {
  const page = await playground.open("scroll-area");
  const band = async (top: number) => {
    await page.$eval(viewportOf("fade"), (el, y) => (el.scrollTop = y), top);
    await page.waitForFunction(
      ([selector, y]) => getComputedStyle(document.querySelector(selector as string)!).getPropertyValue("--scroll-area-overflow-y-start") === `${y}px`,
      [viewportOf("fade"), top],
    );
    // the opacity of the mask at the viewport's top edge and just below the band
    return page.$eval(viewportOf("fade"), (el) => ({
      start: getComputedStyle(el).getPropertyValue("--scroll-area-overflow-y-start"),
      mask: getComputedStyle(el).maskImage,
      top: el.hasAttribute("data-overflow-y-start"),
    }));
  };
  // the first gradient fades the top edge: transparent at 0, opaque at the band's end
  const topBand = (mask: string) => mask.match(/^linear-gradient\([^)]*\)[^)]*\) ([\d.]+px)\)/)?.[1];
  // measured: at the top the distance reads 0px before the area's first measurement too, with no fade drawn yet
  await page.waitForSelector("#fade[data-overflow-y-end]");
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
  // from here on page time moves only when the test says so
  const page = await playground.openOnPausedClock("scroll-area");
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
  // the bar is drawn once the area has measured its content
  const track = await page.waitForSelector(`#ten [data-slot=scroll-area-scrollbar]`);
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

test("a wheel scroll on one axis marks only that axis; both axes leave a corner between the bars", async () => {
  const page = await playground.open("scroll-area");
  const box = (await (await page.$("#both"))!.boundingBox())!;
  await page.mouse.move(box.x + 50, box.y + 50);
  await page.mouse.wheel(0, 120);
  await page.waitForSelector("#both [data-slot=scroll-area-scrollbar][data-orientation=vertical][data-scrolling]");
  expect(await page.$eval("#both [data-slot=scroll-area-scrollbar][data-orientation=horizontal]", (el) => el.hasAttribute("data-scrolling"))).toBe(false);
  const layout = await page.$eval("#both", (root) => {
    const vertical = root.querySelector("[data-slot=scroll-area-scrollbar][data-orientation=vertical]")!.getBoundingClientRect();
    const horizontal = root.querySelector("[data-slot=scroll-area-scrollbar][data-orientation=horizontal]")!.getBoundingClientRect();
    const corner = root.querySelector("[data-slot=scroll-area-corner]")!.getBoundingClientRect();
    return { verticalBottom: vertical.bottom, horizontalTop: horizontal.top, corner: [corner.width, corner.height] };
  });
  expect(layout.verticalBottom).toBeLessThanOrEqual(layout.horizontalTop);
  expect(layout.corner[0]).toBeGreaterThan(0);
  expect(layout.corner[1]).toBeGreaterThan(0);
});

test("a child added later is observed, so growing content shrinks the thumb", async () => {
  const page = await playground.open("scroll-area");
  expect(await (await drawnThumb(page, "ten")).evaluate((el) => el.getBoundingClientRect().height)).toBe(20);
  await page.$eval(viewportOf("ten"), (viewport) => {
    const child = document.createElement("div");
    child.style.height = "10px";
    viewport.appendChild(child);
    // grows after it is observed
    setTimeout(() => (child.style.height = "2090px"), 50);
  });
  await page.waitForFunction((selector) => document.querySelector(selector)!.getBoundingClientRect().height === 16, thumbOf("ten"));
});

test("dragging the thumb by its whole free travel scrolls the content by its whole range", async () => {
  const page = await playground.open("scroll-area");
  const thumb = (await (await drawnThumb(page, "ten")).boundingBox())!;
  await page.mouse.move(thumb.x + 3, thumb.y + 5);
  await page.mouse.down();
  await page.mouse.move(thumb.x + 3, thumb.y + 5 + (200 - 20), { steps: 4 });
  await page.mouse.up();
  const state = await page.$eval(viewportOf("ten"), (el) => ({ top: el.scrollTop, max: el.scrollHeight - el.clientHeight }));
  expect(state.top).toBeCloseTo(state.max, 0);
});
