import { expect, test } from "vitest";
import { usePlayground } from "./harness.ts";

const playground = usePlayground("layers");

const isOpen = (id: string) => playground.page.$eval(`#${id}-trigger`, (el) => el.getAttribute("aria-expanded") === "true");

async function openPopoverAndSelect() {
  const page = await playground.open("layers");
  await page.click("#pop-trigger");
  await page.waitForSelector("#sel-trigger");
  await page.click("#sel-trigger");
  await page.waitForSelector("#sel-option");
  return page;
}

test("the first Escape closes the inner layer, the second the popover", async () => {
  const page = await openPopoverAndSelect();
  await page.keyboard.press("Escape");
  expect([await isOpen("pop"), await isOpen("sel")]).toEqual([true, false]);
  await page.keyboard.press("Escape");
  expect(await isOpen("pop")).toBe(false);
  // focus goes back to the popover's trigger once its content is gone
  await page.waitForFunction(() => document.activeElement?.id === "pop-trigger");
});

test("a press inside the inner list keeps the popover, and the nested popup paints above it", async () => {
  const page = await openPopoverAndSelect();
  await page.click("#sel-option");
  expect([await isOpen("pop"), await isOpen("sel")]).toEqual([true, true]);
  const z = await page.evaluate(() => {
    const container = (id: string) => document.getElementById(id)!.closest<HTMLElement>("[data-kit-portal]")!;
    return { pop: container("pop-popup").style.zIndex, sel: container("sel-popup").style.zIndex };
  });
  expect(z).toEqual({ pop: "", sel: "61" });
});

test("a press on an element appended to the body after opening dismisses nothing", async () => {
  const page = await playground.open("layers");
  await page.click("#pop-trigger");
  await page.waitForSelector("#pop-popup");
  await page.evaluate(() => {
    const overlay = document.createElement("div");
    overlay.id = "late";
    overlay.textContent = "A toast that came later";
    Object.assign(overlay.style, { position: "fixed", right: "10px", bottom: "10px", padding: "8px", border: "1px solid" });
    document.body.appendChild(overlay);
  });
  await page.click("#late");
  expect(await isOpen("pop")).toBe(true);
  // a press on the page that existed before closes it
  await page.mouse.click(700, 400);
  expect(await isOpen("pop")).toBe(false);
});

test("a modal layer shields the popover below it from an outside press", async () => {
  const page = await playground.open("layers");
  await page.click("#pop-trigger");
  await page.click("#modal-trigger");
  await page.waitForSelector("#modal-popup");
  // the modal's backdrop takes presses everywhere but over its trigger
  const hits = await page.evaluate(() => {
    const trigger = document.getElementById("modal-trigger")!.getBoundingClientRect();
    const at = (x: number, y: number) => document.elementFromPoint(x, y);
    return {
      trigger: at(trigger.left + trigger.width / 2, trigger.top + trigger.height / 2)?.id,
      page: at(700, 500)?.getAttribute("role"),
    };
  });
  expect(hits).toEqual({ trigger: "modal-trigger", page: "presentation" });
  await page.mouse.click(700, 500);
  expect([await isOpen("pop"), await isOpen("modal")]).toEqual([true, false]);
});

test("stacked hiding layers: closing the upper keeps the page hidden, closing the lower restores it", async () => {
  const page = await playground.open("layers");
  const hidden = () =>
    page.evaluate(() => ({
      root: document.getElementById("root")!.getAttribute("aria-hidden"),
      preHidden: document.getElementById("pre-hidden")!.getAttribute("aria-hidden"),
    }));
  await page.click("#a-toggle");
  // the upper layer is opened from the keyboard-free path: its toggle sits under the lower one's marks
  await page.$eval("#b-toggle", (el) => (el as HTMLElement).click());
  expect(await hidden()).toEqual({ root: "true", preHidden: "true" });
  expect(await page.getAttribute("#a-panel", "aria-hidden")).toBe("true");
  expect(await page.getAttribute("#b-panel", "aria-hidden")).toBeNull();
  await page.$eval("#b-toggle", (el) => (el as HTMLElement).click());
  expect(await hidden()).toEqual({ root: "true", preHidden: "true" });
  expect(await page.getAttribute("#a-panel", "aria-hidden")).toBeNull();
  await page.$eval("#a-toggle", (el) => (el as HTMLElement).click());
  expect(await hidden()).toEqual({ root: null, preHidden: "true" });
  expect(await page.$$eval("[data-kit-inert]", (els) => els.length)).toBe(0);
});

test("list navigation: arrows and typeahead move the highlight, a key without a match moves nothing", async () => {
  const page = await playground.open("layers");
  await page.focus("#fruit");
  const focused = () => page.evaluate(() => document.activeElement?.textContent);
  await page.keyboard.press("ArrowDown");
  expect(await focused()).toBe("Apple");
  await page.keyboard.type("bbb", { delay: 30 });
  expect(await focused()).toBe("Banana");
  await page.keyboard.press("x");
  expect(await focused()).toBe("Banana");
  await page.keyboard.press("End");
  expect(await focused()).toBe("Cherry");
  await page.keyboard.press("ArrowDown");
  expect(await focused()).toBe("Apple");
});

test("focus moving to an element outside dismisses; focus moving into a nested layer or nowhere does not", async () => {
  const page = await openPopoverAndSelect();
  await page.focus("#sel-option");
  expect(await isOpen("pop")).toBe(true);
  // a press on empty page background moves focus nowhere
  await page.evaluate(() => (document.activeElement as HTMLElement).blur());
  expect(await isOpen("pop")).toBe(true);
  await page.focus("#pop-popup");
  await page.focus("#before-anything");
  expect(await isOpen("pop")).toBe(false);
});
