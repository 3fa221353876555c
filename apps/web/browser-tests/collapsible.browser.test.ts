import { expect, test } from "vitest";
import { usePlayground } from "./harness.ts";

const playground = usePlayground("collapsible");

test("a closed collapsible renders no panel; a kept one is present and hidden; an open one starts at auto height", async () => {
  const page = await playground.open("collapsible");
  expect(await page.$("#plain-panel")).toBeNull();
  expect(await page.getAttribute("#plain-trigger", "aria-controls")).toBeNull();
  expect(await page.$eval("#kept-panel", (el) => (el as HTMLElement).hidden)).toBe(true);
  const open = await page.$eval("#disabled [data-slot=collapsible-panel]", (el) => el.style.getPropertyValue("--collapsible-panel-height"));
  expect(open).toBe("auto");
  await page.click("#disabled-trigger", { force: true });
  expect(await page.getAttribute("#disabled-trigger", "aria-expanded")).toBe("true");
  expect(await page.getAttribute("#disabled-trigger", "aria-disabled")).toBe("true");
  expect(await page.getAttribute("#disabled-trigger", "tabindex")).toBe("0");
});

test("opening animates to the measured height and settles to auto; the trigger then controls the panel", async () => {
  const page = await playground.open("collapsible");
  await page.click("#plain-trigger");
  await page.waitForFunction(() => document.getElementById("plain-panel")?.style.getPropertyValue("--collapsible-panel-height") === "auto");
  expect(await page.getAttribute("#plain-trigger", "aria-controls")).toBe("plain-panel");
  expect(await page.$eval("#plain-panel", (el) => el.getBoundingClientRect().height)).toBeGreaterThan(30);
});

test("reopening during the close animation runs only the opening", async () => {
  const page = await playground.open("collapsible");
  await page.click("#plain-trigger");
  await page.waitForFunction(() => document.getElementById("plain-panel")?.style.getPropertyValue("--collapsible-panel-height") === "auto");
  await page.click("#plain-trigger");
  await page.waitForSelector("#plain-panel[data-ending-style]");
  await page.click("#plain-trigger");
  await page.waitForFunction(() => document.getElementById("plain-panel")?.style.getPropertyValue("--collapsible-panel-height") === "auto");
  // well past the close animation, which must not unmount the panel after all
  await page.waitForTimeout(400);
  const panel = await page.$eval("#plain-panel", (el) => ({
    open: el.hasAttribute("data-open"),
    height: el.style.getPropertyValue("--collapsible-panel-height"),
    ending: el.hasAttribute("data-ending-style"),
  }));
  expect(panel).toEqual({ open: true, height: "auto", ending: false });
});

test("animated height: whole pixels rounded up, and clipping ends 250 ms after the last change without a transition end", async () => {
  const page = await playground.openOnPausedClock("collapsible");
  // this page never hears the end of a transition
  await page.evaluate(() => document.addEventListener("transitionend", (event) => event.stopPropagation(), true));
  const wrapper = "[data-slot=animated-height]";
  const before = await page.$eval(wrapper, (el) => Number.parseFloat((el as HTMLElement).style.height));
  await page.click("#grow");
  // The change is measured when the resize observer runs, in the page's next real frame (the paused clock does not
  // hold it back), and the clipping's 250 ms count from there.
  const height = () => page.$eval(wrapper, (el) => Number.parseFloat((el as HTMLElement).style.height));
  // 20 px plus a 40.4 px detail: 61 px, never a fraction and never cut short
  await expect.poll(height).toBe(before + 41);
  await page.clock.runFor(50);
  expect(await page.$eval(wrapper, (el) => (el as HTMLElement).style.overflow)).toBe("hidden");
  await page.clock.runFor(150);
  expect(await page.$eval(wrapper, (el) => (el as HTMLElement).style.overflow)).toBe("hidden");
  await page.clock.runFor(100);
  expect(await page.$eval(wrapper, (el) => (el as HTMLElement).style.overflow)).toBe("visible");
});
