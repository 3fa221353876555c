import type { Page } from "playwright-core";
import { describe, expect, test } from "vitest";
import { usePlayground } from "./harness.ts";

const playground = usePlayground("toast");

async function add(page: Page, options: Record<string, unknown>): Promise<string> {
  const id = await page.evaluate((o) => window.toasts.manager.add({ timeout: 0, ...o }), options);
  await page.waitForSelector(`[data-slot="toast-popup"]:not([data-starting-style])`);
  // The toast slides in from the edge for half a second once its starting style goes: a box measured early in the
  // slide lies partly past the toast's resting place (a press 40 px into it can land beside the toast, and a swipe
  // then starts nowhere), so presses are aimed once no toast moves.
  await page.waitForFunction(() => [...document.querySelectorAll('[data-slot="toast-popup"]')].every((toast) => toast.getAnimations().length === 0));
  return id;
}

const toastCount = (page: Page) =>
  page.evaluate(() => window.toasts.store.state.toasts.filter((t) => t.transitionStatus !== "ending").length);

async function swipe(page: Page, path: number[]) {
  const box = await page.locator('[data-slot="toast-popup"]').first().boundingBox();
  if (!box) throw new Error("no toast");
  const x = Math.round(box.x + 40);
  const y = Math.round(box.y + box.height / 2);
  // A busy page coalesces pointer moves; each leg (above all the first movement, which the swipe measures
  // from) is let through only once the page has handled a move at its end.
  await page.evaluate(() => {
    const seen = window as unknown as { swipeTestX?: number };
    document.addEventListener("pointermove", (event) => (seen.swipeTestX = event.clientX), { capture: true });
  });
  await page.mouse.move(x, y);
  await page.mouse.down();
  for (const [index, to] of path.entries()) {
    await page.mouse.move(x + to, y, { steps: Math.max(1, Math.abs(to - (path[index - 1] ?? 0))) });
    await page.waitForFunction((at) => (window as unknown as { swipeTestX?: number }).swipeTestX === at, x + to);
  }
  await page.mouse.up();
}

describe("corner toasts", () => {
  test.each([
    { width: 390, height: 844 },
    { width: 1280, height: 800 },
  ])("at $width x $height they keep clear of an open command dialog, and come back once it closes", async (viewport) => {
    const page = await playground.open("toast");
    await page.setViewportSize(viewport);
    await page.click("#open-command");
    const popup = page.locator('[data-slot="command-dialog-popup"]');
    await popup.waitFor();
    await page.waitForFunction(() => document.querySelector('[data-slot="command-dialog-popup"]')?.getAnimations().length === 0);
    await add(page, { type: "error", title: "Failed to add project", description: "No such file or directory" });
    const dialogBox = (await popup.boundingBox())!;
    const toastBox = async () => (await page.locator('[data-slot="toast-popup"]').first().boundingBox())!;
    const open = await toastBox();
    // below the dialog, with the gap of two stacked toasts, rather than over its input or its buttons
    expect(open.y).toBeCloseTo(dialogBox.y + dialogBox.height + 12, 0);
    // the dialog's input takes a press at its right end, where the toast would lie
    const input = (await page.locator("#command-input").boundingBox())!;
    expect(await page.evaluate(([x, y]) => document.elementFromPoint(x!, y!)?.id, [input.x + input.width - 8, input.y + input.height / 2])).toBe("command-input");
    await page.keyboard.press("Escape");
    await popup.waitFor({ state: "hidden" });
    // the header offset again: the inset (1rem, 2rem from 40rem) plus 52 px
    await expect.poll(async () => (await toastBox()).y).toBe(viewport.width < 640 ? 16 + 52 : 32 + 52);
  });


  test("a toast swiped right 41 px from its first movement closes", async () => {
    const page = await playground.open("toast");
    await add(page, { title: "Swipe me" });
    await swipe(page, [1, 42]);
    // The release is handled in the page's next turn; a loaded machine may not have run it yet.
    await expect.poll(() => toastCount(page), { timeout: 3000 }).toBe(0);
    await page.waitForSelector('[data-slot="toast-popup"]', { state: "detached" });
  });

  test("a swipe of 39 px snaps back and a swipe turned back 12 px after 30 is cancelled", async () => {
    const page = await playground.open("toast");
    await add(page, { title: "Stay" });
    await swipe(page, [1, 40]);
    expect(await toastCount(page)).toBe(1);
    const root = page.locator('[data-slot="toast-popup"]');
    expect(await root.getAttribute("style")).toContain("--toast-swipe-movement-x: 0px");
    await swipe(page, [1, 31, 19]);
    expect(await toastCount(page)).toBe(1);
    expect(await root.getAttribute("data-swipe-direction")).toBeNull();
  });

  test("a press on an action button never starts a swipe", async () => {
    const page = await playground.open("toast");
    // measured once the toast has slid in, so that the press lands on the button and not on the toast beside it
    await add(page, { title: "Update ready", actionProps: { children: "Restart" } });
    const action = page.locator('[data-slot="toast-action"]');
    const box = await action.boundingBox();
    if (!box) throw new Error("no action");
    await page.mouse.move(box.x + 5, box.y + 5);
    await page.mouse.down();
    await page.mouse.move(box.x + 80, box.y + 5, { steps: 20 });
    expect(await page.locator('[data-slot="toast-popup"]').getAttribute("data-swiping")).toBeNull();
    await page.mouse.up();
    expect(await toastCount(page)).toBe(1);
  });

  test("F6 focuses the region and expands it, Tab reaches the newest toast, Escape closes it and moves focus", async () => {
    const page = await playground.open("toast");
    await add(page, { title: "Older" });
    await add(page, { title: "Newer" });
    await page.focus("#before");
    await page.keyboard.press("F6");
    expect(await page.evaluate(() => document.activeElement?.getAttribute("data-slot"))).toBe("toast-viewport");
    expect(await page.locator('[data-slot="toast-viewport"]').getAttribute("data-expanded")).toBe("");
    await page.keyboard.press("Tab");
    expect(await page.evaluate(() => document.activeElement?.textContent)).toContain("Newer");
    await page.keyboard.press("Escape");
    expect(await page.evaluate(() => document.activeElement?.textContent)).toContain("Older");
    await page.keyboard.press("Escape");
    expect(await page.evaluate(() => document.activeElement?.id)).toBe("before");
    expect(await toastCount(page)).toBe(0);
  });

  test("a click on a toast does not expand the stack", async () => {
    const page = await playground.open("toast");
    await add(page, { title: "One" });
    await add(page, { title: "Two" });
    await page.locator('[data-slot="toast-title"]', { hasText: "Two" }).click();
    await page.mouse.move(5, 590);
    const viewport = page.locator('[data-slot="toast-viewport"]');
    expect(await viewport.getAttribute("data-expanded")).toBeNull();
    expect(await page.evaluate(() => window.toasts.store.state.focused)).toBe(false);
  });

  test("hovering expands the stack into a list", async () => {
    const page = await playground.open("toast");
    for (const title of ["First", "Second", "Third"]) await add(page, { title, description: "Something happened." });
    await page.locator('[data-slot="toast-popup"]').first().hover();
    expect(await page.locator('[data-slot="toast-viewport"]').getAttribute("data-expanded")).toBe("");
    // the toasts move apart over the expansion's transition: each ends more than 30 px below the one before
    const gaps = () =>
      page.locator('[data-slot="toast-popup"]').evaluateAll((roots) => {
        const tops = roots.map((root) => Math.round(root.getBoundingClientRect().top));
        return tops.slice(1).map((top, index) => top - tops[index]!);
      });
    await expect.poll(async () => Math.min(...(await gaps()))).toBeGreaterThan(30);
    expect(await gaps()).toHaveLength(2);
  });

  test("a long error description is clamped to 4 lines and its copy button copies all of it", async () => {
    const page = await playground.isolate({ permissions: ["clipboard-read", "clipboard-write"] });
    await playground.open("toast");
    const text = `${"The build failed because ".repeat(8)}end.`.slice(0, 200);
    expect(text).toHaveLength(200);
    await add(page, { type: "error", title: "Build failed", description: text });
    const description = page.locator('[data-slot="toast-description"]');
    const lines = await description.evaluate((element) => {
      const style = getComputedStyle(element);
      return Math.round(element.getBoundingClientRect().height / Number.parseFloat(style.lineHeight));
    });
    expect(lines).toBe(4);
    await page.getByRole("button", { name: "Copy error" }).click();
    await page.getByRole("button", { name: "Copied error" }).waitFor();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(text);
  });

  test("a toast of another thread is hidden and an anchored toast sits on its anchor", async () => {
    const page = await playground.open("toast");
    await page.evaluate(() => {
      window.toasts.manager.add({
        title: "Elsewhere",
        timeout: 0,
        data: { threadRef: { environmentId: "env-b", threadId: "t1" } },
      });
    });
    await add(page, { title: "Here", data: { threadId: "t1" } });
    expect(await page.locator('[data-slot="toast-popup"]').count()).toBe(1);
    await page.click("#copy");
    const bubble = page.locator('[data-slot="toast-positioner"]');
    await bubble.waitFor();
    // shown once placed (hidden until then at the window's corner), and then at rest with its bottom at least 3 px
    // above the button's top
    await page.waitForFunction(() => {
      const positioner = document.querySelector<HTMLElement>('[data-slot="toast-positioner"]');
      return !!positioner && positioner.style.opacity !== "0" && !positioner.hasAttribute("data-starting-style");
    });
    const clearance = async () => {
      const [anchor, placed] = await Promise.all([page.locator("#copy").boundingBox(), bubble.boundingBox()]);
      return Math.round(anchor?.y ?? 0) - 3 - Math.round((placed?.y ?? 0) + (placed?.height ?? 0));
    };
    await expect.poll(clearance).toBeGreaterThanOrEqual(0);
  });
  test("the stack stays expanded under a leaving pointer until a dismissed toast has animated out", async () => {
    const page = await playground.open("toast");
    await add(page, { title: "Older" });
    await add(page, { title: "Newer" });
    // A long exit, so that the pointer leaves while the dismissed toast is still animating out however slow the
    // page; the page records how many toasts there were when the pointer left and when the stack collapsed.
    await page.evaluate(() => {
      const style = document.createElement("style");
      style.textContent = '[data-slot="toast-popup"][data-ending-style] { transition-duration: 2s !important; }';
      document.head.append(style);
      const viewport = document.querySelector('[data-slot="toast-viewport"]')!;
      const seen = { leftWith: -1, collapsedWith: -1 };
      (window as unknown as { stackSeen: typeof seen }).stackSeen = seen;
      const count = () => window.toasts.store.state.toasts.length;
      viewport.addEventListener("mouseleave", () => (seen.leftWith = count()));
      new MutationObserver(() => {
        if (!viewport.hasAttribute("data-expanded") && seen.collapsedWith < 0) seen.collapsedWith = count();
      }).observe(viewport, { attributes: true, attributeFilter: ["data-expanded"] });
    });
    const seen = () => page.evaluate(() => (window as unknown as { stackSeen: { leftWith: number; collapsedWith: number } }).stackSeen);
    await page.locator('[data-slot="toast-popup"]').first().hover();
    await page.locator('[data-slot="toast-close"]').first().click();
    await page.mouse.move(5, 590);
    await expect.poll(async () => (await seen()).leftWith).toBe(2);
    await page.waitForFunction(() => window.toasts.store.state.toasts.length === 1);
    await page.waitForFunction(() => !document.querySelector('[data-slot="toast-viewport"]')?.hasAttribute("data-expanded"));
    // it collapsed only once the dismissed toast was gone
    expect(await seen()).toEqual({ leftWith: 2, collapsedWith: 1 });
    expect(await page.locator('[data-slot="toast-popup"]').count()).toBe(1);
  });
});
