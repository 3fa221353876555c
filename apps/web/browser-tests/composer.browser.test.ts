// The thread composer in chromium over a stand-in thread view: the @ path menu and its debounced search, the slash
// menu and /model, keyboard highlight, the no-provider state, the pending approval and question panels, and the
// narrow-screen collapse.
import { join } from "node:path";
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";

const playground = usePlayground("composer");
const shot = (page: Page, name: string) => page.screenshot({ path: join(SCREENSHOT_ROOT, "composer", `${name}.png`) });

const open = async (state = "idle", viewport?: { width: number; height: number }) => {
  const page = await playground.isolate(viewport ? { viewport } : {});
  await playground.open("composer", { state });
  const editor = page.getByTestId("composer-editor");
  await editor.waitFor({ state: "attached" });
  return { page, editor };
};
const prompt = (page: Page) => page.getByTestId("composer-editor").evaluate((element) => (element as HTMLElement).innerText.replace(/\n$/u, ""));
const searches = (page: Page) => page.evaluate(() => window.composerPage.searches);
const rows = (page: Page) => page.locator("[data-composer-item-id]").evaluateAll((els) => els.map((el) => (el as HTMLElement).dataset["composerItemId"]));
const active = (page: Page) => page.locator("[data-composer-item-id][data-active=true]").getAttribute("data-composer-item-id");

test("@ap searches once after the pause with limit 80; choosing an entry gives the link and one space", async () => {
  const { page, editor } = await open();
  await editor.click();
  await page.keyboard.type("see @");
  const menu = page.getByTestId("composer-command-menu");
  await expect.poll(() => menu.textContent()).toContain("No matching files or folders.");
  await page.waitForTimeout(300);
  expect(await searches(page)).toEqual([]);

  const typedAt = await page.evaluate(() => performance.now());
  // "ap" arrives as one input: two key presses can reach a busy page further apart than the pause
  await page.keyboard.insertText("ap");
  await expect.poll(() => rows(page)).toEqual(["path:directory:apps", "path:directory:apps/web", "path:file:apps/web/app.ts", "path:file:src/app.ts", "path:file:src/apply.ts"]);
  const asked = await searches(page);
  expect(asked.map((entry) => [entry.query, entry.limit])).toEqual([["ap", 80]]);
  expect(asked[0]!.at - typedAt).toBeGreaterThanOrEqual(115);
  await shot(page, "1-path-menu");

  // Nothing highlighted by the user: ArrowUp lands on the last row; Enter picks it.
  await page.keyboard.press("ArrowUp");
  expect(await active(page)).toBe("path:file:src/apply.ts");
  await page.keyboard.press("Enter");
  await expect.poll(() => menu.count()).toBe(0);
  expect(await page.evaluate(() => window.composerPage.sends)).toBe(0);
  // The editor keeps focus for more typing after the single space.
  await page.keyboard.type("now");
  await expect.poll(() => page.evaluate(() => window.composerPage.handle()?.readSnapshot().value)).toBe("see [apply.ts](src/apply.ts) now");
});

test("keys typed before the frame that focuses the editor after a choice stay in the order typed", async () => {
  const { page, editor } = await open();
  await editor.click();
  await page.keyboard.type("see @");
  await page.keyboard.insertText("ap");
  await expect.poll(() => rows(page)).toContain("path:file:src/apply.ts");
  // A busy page: the next animation frame comes long after the keys that follow the choice.
  await page.evaluate(() => {
    window.requestAnimationFrame = (run) => window.setTimeout(() => run(performance.now()), 300);
    window.cancelAnimationFrame = (id) => window.clearTimeout(id);
  });
  await page.keyboard.press("ArrowUp");
  await page.keyboard.press("Enter");
  await page.keyboard.type("no");
  await page.waitForTimeout(400);
  await page.keyboard.type("w");
  await expect.poll(() => page.evaluate(() => window.composerPage.handle()?.readSnapshot().value)).toBe("see [apply.ts](src/apply.ts) now");
});

test("/ lists Built-in then Provider; /mo is one ranked list; /model clears the text and opens the model picker with its search focused", async () => {
  const { page, editor } = await open();
  await editor.click();
  await page.keyboard.type("/");
  const menu = page.getByTestId("composer-command-menu");
  await menu.waitFor();
  expect(await menu.locator("[role=group]").evaluateAll((groups) => groups.map((group) => group.getAttribute("aria-label")))).toEqual([
    "Built-in",
    "Provider",
  ]);
  expect(await menu.textContent()).toContain("Switch response model for this thread");
  await shot(page, "2-slash-menu");
  await page.keyboard.type("mo");
  await expect.poll(() => rows(page)).toEqual(["slash:model"]);
  expect(await menu.locator("[role=group][aria-label]").count()).toBe(0);
  await page.keyboard.press("Enter");
  // The picker opens with its search field focused.
  await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Search models");
  await page.waitForTimeout(100);
  expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Search models");
  expect(await page.evaluate(() => window.composerPage.handle()?.isModelPickerOpen())).toBe(true);
  expect(await prompt(page)).toBe("");
});

test("with no provider: the disabled footer button, the placeholder, and Enter sends nothing", async () => {
  const { page, editor } = await open("no-provider");
  expect(await page.locator("[data-chat-provider-unavailable=true]").textContent()).toContain("No provider available");
  expect(await page.locator("[data-chat-provider-unavailable=true]").isDisabled()).toBe(true);
  expect(await editor.getAttribute("aria-placeholder")).toBe("Enable a provider in Settings to send a message");
  await editor.click();
  await page.keyboard.type("hello");
  await page.keyboard.press("Enter");
  expect(await page.evaluate(() => window.composerPage.sends)).toBe(0);
});

test("a pending approval disables the editor, shows 1/3 and sends each decision", async () => {
  const { page, editor } = await open("approval");
  expect(await editor.getAttribute("contenteditable")).toBe("false");
  expect(await editor.getAttribute("aria-placeholder")).toBe("git status --short && npm test -- --run");
  expect(await page.getByTestId("pending-approval-count").textContent()).toBe("1/3");
  await shot(page, "3-approval");
  for (const name of ["Cancel turn", "Decline", "Always allow this session", "Approve once"]) await page.getByRole("button", { name }).click();
  expect(await page.evaluate(() => window.composerPage.decisions)).toEqual(["cancel", "decline", "acceptForSession", "accept"]);
  expect(await page.getByTestId("composer-command-menu").count()).toBe(0);
});

test("a pending approval's long unbroken command wraps inside its box and in the editor's placeholder, clear of the buttons", async () => {
  const { page } = await open("approval-long");
  const detail = page.locator("[data-approval-detail]");
  await detail.waitFor();
  const fits = await page.evaluate(() => {
    const box = document.querySelector("[data-approval-detail]") as HTMLElement;
    const panel = document.querySelector("[data-testid=pending-approval]") as HTMLElement;
    // The editor shows the pending command as its placeholder, above the decision buttons.
    const placeholder = document.querySelector("[data-composer-placeholder]") as HTMLElement;
    return {
      wraps: box.scrollWidth <= box.clientWidth,
      inPanel: box.getBoundingClientRect().right <= panel.getBoundingClientRect().right + 0.5,
      placeholderWraps: placeholder.scrollWidth <= placeholder.clientWidth,
    };
  });
  await shot(page, "3b-approval-long");
  expect(fits).toEqual({ wraps: true, inPanel: true, placeholderWraps: true });
});

test("questions: a single-choice pick shows at once and advances after 200 ms; the next is multi-choice; digits pick outside the editor", async () => {
  const { page } = await open("question");
  const panel = page.getByTestId("pending-question");
  expect(await panel.textContent()).toContain("Pick one option to continue.");
  await shot(page, "4-question");
  // Read in the same task as the click: the advance follows 200 ms later.
  const checkedAtOnce = await page.evaluate(() => {
    const jest = [...document.querySelectorAll("[role=radio]")].find((el) => el.textContent?.startsWith("Jest")) as HTMLElement;
    jest.click();
    return jest.getAttribute("aria-checked");
  });
  expect(checkedAtOnce).toBe("true");
  await expect.poll(() => page.evaluate(() => window.composerPage.advances)).toBe(1);
  await expect.poll(() => panel.textContent()).toContain("Pick any number of options, then continue.");
  expect(await panel.getByRole("checkbox").count()).toBe(3);
  await page.locator("body").click({ position: { x: 5, y: 5 } });
  await page.keyboard.press("2");
  await expect.poll(() => panel.getByRole("checkbox", { name: /macOS/u }).getAttribute("aria-checked")).toBe("true");
  // A pending question makes the primary actions compact: "Submit" rather than "Submit answers".
  expect(await page.getByTestId("composer-answer").textContent()).toBe("Submit");
  await page.getByTestId("composer-editor").click();
  await page.keyboard.type("3");
  expect(await panel.getByRole("checkbox", { name: /Windows/u }).getAttribute("aria-checked")).toBe("false");
  await expect.poll(() => page.getByTestId("question-commit-text").textContent()).toBe("Using your typed answer");
  await shot(page, "5-question-typed");
});

test("at 600 px focusing a footer control keeps the composer expanded and tapping outside collapses it", async () => {
  const { page, editor } = await open("idle", { width: 600, height: 800 });
  const surface = page.getByTestId("chat-composer");
  expect(await surface.getAttribute("data-chat-composer-mobile-collapsed")).toBe("true");
  await page.getByRole("button", { name: "Expand composer" }).click();
  await expect.poll(() => surface.getAttribute("data-chat-composer-mobile-collapsed")).toBe("false");
  await editor.waitFor({ state: "visible" });
  // At this width the access mode sits in the footer's overflow menu; its button is the footer control here.
  await page.getByRole("button", { name: "More composer controls" }).focus();
  await page.waitForTimeout(100);
  expect(await surface.getAttribute("data-chat-composer-mobile-collapsed")).toBe("false");
  await page.locator("body").click({ position: { x: 5, y: 5 } });
  await expect.poll(() => surface.getAttribute("data-chat-composer-mobile-collapsed")).toBe("true");
});
