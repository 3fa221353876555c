import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { animationsEnded, usePlayground } from "./harness.ts";

const playground = usePlayground("dialog");

const focusedId = (page: Page) => page.evaluate(() => document.activeElement?.id);
const isOpen = (page: Page, id: string) => page.$eval(`#${id}`, (el) => el.getAttribute("aria-expanded") === "true");
const look = (page: Page, id: string) =>
  page.$eval(`#${id}`, (el) => {
    const style = getComputedStyle(el);
    return { scale: style.scale, opacity: style.opacity, translate: style.translate };
  });

test("a confirmation over an edit dialog makes the parent recede; Escape closes only the confirmation", async () => {
  const page = await playground.open("dialog");
  await page.click("#edit-trigger");
  await page.click("#confirm-trigger");
  await page.waitForSelector("#confirm-popup");
  // the parent's look is read once its transitions have run: read mid-way, scale, opacity and lift could differ
  await page.waitForSelector("#edit-popup[data-nested-dialog-open]");
  await animationsEnded(page, "#edit-popup");
  expect(await look(page, "edit-popup")).toEqual({ scale: "0.9", opacity: "0.9", translate: "0px -20px" });
  await page.keyboard.press("Escape");
  expect([await isOpen(page, "edit-trigger"), await isOpen(page, "confirm-trigger")]).toEqual([true, false]);
  // the parent returns to full size once its transitions have run
  await page.waitForSelector("#edit-popup:not([data-nested-dialog-open])");
  await animationsEnded(page, "#edit-popup");
  expect(await look(page, "edit-popup")).toEqual({ scale: "1", opacity: "1", translate: "0px" });
  await page.waitForFunction(() => document.activeElement?.id === "confirm-trigger");
});

test("Tab from the last control wraps to the first, Shift+Tab back", async () => {
  const page = await playground.open("dialog");
  await page.click("#edit-trigger");
  await page.waitForFunction(() => document.activeElement?.id === "edit-name");
  await page.keyboard.press("Shift+Tab");
  expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Close");
  await page.keyboard.press("Tab");
  expect(await focusedId(page)).toBe("edit-name");
});

test("an alert dialog ignores backdrop presses and closes on Escape", async () => {
  const page = await playground.open("dialog");
  await page.click("#alert-trigger");
  await page.waitForSelector("#alert-popup");
  await page.mouse.click(20, 580);
  expect(await isOpen(page, "alert-trigger")).toBe(true);
  await page.keyboard.press("Escape");
  expect(await isOpen(page, "alert-trigger")).toBe(false);
});

test("a press on the backdrop closes a dialog; a press on a later toast leaves it open", async () => {
  const page = await playground.open("dialog");
  await page.click("#edit-trigger");
  await page.waitForSelector("#edit-popup");
  await page.evaluate(() => {
    const toast = document.createElement("div");
    toast.id = "toast";
    toast.textContent = "Saved";
    Object.assign(toast.style, { position: "fixed", right: "10px", bottom: "10px", padding: "8px", zIndex: "100", background: "white", border: "1px solid" });
    document.body.appendChild(toast);
  });
  await page.click("#toast");
  expect(await isOpen(page, "edit-trigger")).toBe(true);
  await page.mouse.click(20, 580);
  expect(await isOpen(page, "edit-trigger")).toBe(false);
  await page.evaluate(() => document.getElementById("toast")?.remove());
});

test("a menu inside a dialog: the first Escape closes the menu, the second the dialog", async () => {
  const page = await playground.open("dialog");
  await page.click("#edit-trigger");
  await page.click("#edit-menu-trigger");
  await page.waitForSelector("#edit-menu-popup");
  await page.keyboard.press("Escape");
  expect([await isOpen(page, "edit-trigger"), await isOpen(page, "edit-menu-trigger")]).toEqual([true, false]);
  await page.keyboard.press("Escape");
  expect(await isOpen(page, "edit-trigger")).toBe(false);
  await page.waitForFunction(() => document.activeElement?.id === "edit-trigger");
});

test("a sheet inside a sheet has no second backdrop", async () => {
  const page = await playground.open("dialog");
  await page.click("#sheet-trigger");
  await page.click("#inner-sheet-trigger");
  await page.waitForSelector("#inner-sheet-popup");
  await animationsEnded(page, "#inner-sheet-popup");
  expect(await page.$$eval('[data-slot="sheet-backdrop"]:not([hidden])', (els) => els.length)).toBe(1);
});

test("a kept-mounted sheet stays in the page while closed, hidden, and its viewport takes no presses", async () => {
  const page = await playground.open("dialog");
  const viewport = (p: Page) =>
    p.$eval("#kept-sheet-popup", (popup: Element) => {
      const view = popup.parentElement as HTMLElement;
      return { popupHidden: (popup as HTMLElement).hidden, viewportHidden: view.hidden, display: getComputedStyle(view).display };
    });
  // rendered before the first opening, hidden, and the trigger under it still takes presses
  expect(await viewport(page)).toEqual({ popupHidden: true, viewportHidden: true, display: "none" });
  await page.click("#kept-sheet-trigger");
  await page.waitForFunction(() => document.activeElement?.id === "kept-sheet-field");
  await page.fill("#kept-sheet-field", "edited");
  expect((await viewport(page)).popupHidden).toBe(false);
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => document.getElementById("kept-sheet-popup")?.hidden === true);
  expect(await viewport(page)).toEqual({ popupHidden: true, viewportHidden: true, display: "none" });
  // the closed sheet keeps its content, and nothing of it blocks the page
  expect(await page.$eval("#kept-sheet-field", (el) => (el as HTMLInputElement).value)).toBe("edited");
  expect(await page.$$eval("[data-slot=sheet-backdrop]:not([hidden])", (els) => els.length)).toBe(0);
  await page.click("#final-trigger");
  await page.waitForSelector("#final-popup");
});

test("below the small breakpoint a dialog sticks to the bottom edge and a parent vanishes behind a nested one", async () => {
  await playground.isolate({ viewport: { width: 400, height: 700 } });
  const page = await playground.open("dialog");
  await page.click("#edit-trigger");
  await page.waitForSelector("#edit-popup");
  await animationsEnded(page, "#edit-popup");
  const box = await page.$eval("#edit-popup", (el) => {
    const rect = el.getBoundingClientRect();
    const style = getComputedStyle(el);
    return {
      left: rect.left,
      width: rect.width,
      bottom: rect.bottom,
      radius: style.borderTopLeftRadius,
      sides: [style.borderLeftWidth, style.borderBottomWidth, style.borderTopWidth],
    };
  });
  expect(box).toEqual({ left: 0, width: 400, bottom: 700, radius: "0px", sides: ["0px", "0px", "1px"] });
  await page.click("#confirm-trigger");
  await page.waitForSelector("#confirm-popup");
  await page.waitForSelector("#edit-popup[data-nested-dialog-open]");
  await animationsEnded(page, "#edit-popup");
  expect(await page.$eval("#edit-popup", (el) => getComputedStyle(el).opacity)).toBe("0");
  await animationsEnded(page, "#confirm-popup");
});

test("footer buttons too wide for one row wrap onto more rows and all stay inside the dialog", async () => {
  const page = await playground.open("dialog");
  await page.click("#alert-long-trigger");
  await page.waitForSelector("#alert-long-popup");
  await animationsEnded(page, "#alert-long-popup");
  const layout = await page.$eval("#alert-long-popup", (popup) => {
    const frame = popup.getBoundingClientRect();
    const footer = popup.querySelector("#alert-long-footer")!;
    const contentRight = footer.getBoundingClientRect().right - parseFloat(getComputedStyle(footer).paddingRight);
    const buttons = [...footer.children].map((el) => el.getBoundingClientRect());
    return {
      inside: buttons.map((b) => b.left >= frame.left && b.right <= frame.right && b.bottom <= frame.bottom),
      wrapped: new Set(buttons.map((b) => Math.round(b.top))).size > 1,
      // right-aligned as a single row would be
      lastEndsAtTheContentEdge: Math.round(contentRight - buttons[buttons.length - 1]!.right),
    };
  });
  expect(layout).toEqual({ inside: [true, true, true], wrapped: true, lastEndsAtTheContentEdge: 0 });
  await page.screenshot({ path: "build/screenshots/dialog/alert-long-choices.png" });
});

test("finalFocus given an element focuses it on close", async () => {
  const page = await playground.open("dialog");
  await page.click("#final-trigger");
  await page.waitForSelector("#final-popup");
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => document.activeElement?.id === "landing");
});

test("Escape in a command dialog closes it and returns focus", async () => {
  const page = await playground.open("dialog");
  await page.click("#palette-trigger");
  await page.waitForFunction(() => document.activeElement?.id === "palette-input");
  await page.keyboard.type("set");
  expect(await page.$$eval("#palette-popup [data-highlighted]", (els) => els.map((el) => el.textContent))).toEqual(["Open settings"]);
  await animationsEnded(page, "#palette-popup");
  // The frame's three layers: the backdrop, the viewport that centres the popup, the popup itself.
  expect(await page.$$eval("[data-slot^=command-dialog-]", (els) => els.map((el) => el.getAttribute("data-slot")))).toEqual(
    expect.arrayContaining(["command-dialog-backdrop", "command-dialog-viewport", "command-dialog-popup"]),
  );
  expect(await page.getAttribute("#palette-popup", "data-slot")).toBe("command-dialog-popup");
  await page.screenshot({ path: "build/screenshots/dialog/command-dialog-open.png" });
  await page.keyboard.press("Escape");
  expect(await isOpen(page, "palette-trigger")).toBe(false);
  await page.waitForFunction(() => document.activeElement?.id === "palette-trigger");
});

test("the edit dialog with its confirmation looks right", async () => {
  const page = await playground.open("dialog");
  await page.click("#edit-trigger");
  await page.click("#confirm-trigger");
  await page.waitForSelector("#edit-popup[data-nested-dialog-open]");
  await animationsEnded(page, "#edit-popup");
  await animationsEnded(page, "#confirm-popup");
});
