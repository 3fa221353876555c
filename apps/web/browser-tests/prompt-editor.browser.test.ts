import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { join } from "node:path";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";

const playground = usePlayground("prompt-editor");
const T = "\uFFFC";
const EDITOR = "[data-testid=composer-editor]";

async function open(value: string, cursor: number, contexts: string[] = []): Promise<Page> {
  const page = await playground.open("prompt-editor");
  await page.evaluate(([v, c, ids]) => window.promptEditor.set(v as string, c as number, ids as string[]), [value, cursor, contexts] as const);
  await page.evaluate((c) => window.promptEditor.handle()!.focusAt(c), cursor);
  await page.waitForFunction(() => document.activeElement?.getAttribute("data-testid") === "composer-editor");
  return page;
}

const state = (page: Page) => page.evaluate(() => window.promptEditor.state());
const settled = (page: Page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
const selectedText = (page: Page) => page.evaluate(() => document.getSelection()?.toString() ?? "");

test("tokens show as chips and a caret steps over a chip in one arrow press", async () => {
  const page = await open(`see [a.ts](src/a.ts) and $deploy with ${T} here`, 4, ["ctx-1"]);
  await expect.poll(() => page.locator("[data-composer-mention-chip]").count()).toBe(1);
  expect(await page.locator("[data-composer-skill-chip]").textContent()).toBe("Deploy");
  expect(await page.locator("[data-composer-terminal-chip]").textContent()).toBe("Terminal 1 lines 3-5");
  await page.keyboard.press("ArrowRight");
  await settled(page);
  expect((await state(page)).cursor).toBe(5);
  await page.keyboard.press("ArrowLeft");
  await settled(page);
  expect((await state(page)).cursor).toBe(4);
  expect(await page.evaluate(() => window.promptEditor.reports.at(-1)!.adjacent)).toBe(true);
});

test("Backspace removes a mention whole and hands a terminal chip to the composer", async () => {
  const page = await open(`see [a.ts](src/a.ts) now ${T} end`, 5, ["ctx-1"]);
  await page.keyboard.press("Backspace");
  await settled(page);
  expect(await state(page)).toMatchObject({ value: `see  now ${T} end`, cursor: 4 });
  await page.evaluate(() => window.promptEditor.handle()!.focusAt(10));
  await page.keyboard.press("Backspace");
  await settled(page);
  expect(await page.evaluate(() => window.promptEditor.removed)).toEqual(["ctx-1"]);
  expect(await state(page)).toMatchObject({ value: "see  now  end", cursor: 9, contexts: [] });
  await page.keyboard.type("x");
  await settled(page);
  expect((await state(page)).value).toBe("see  now x end");
});

test("a prompt written from outside while the editor has no focus leaves the focus where it is", async () => {
  const page = await open("draft", 5);
  await page.keyboard.type(" one");
  await settled(page);
  await page.evaluate(() => (document.activeElement as HTMLElement).blur());
  await page.evaluate(() => window.promptEditor.set("draft one two", 13));
  await settled(page);
  expect(await page.evaluate(() => document.activeElement === document.body)).toBe(true);
  expect(await page.locator(EDITOR).textContent()).toBe("draft one two");
  // the next focus places the caret
  await page.evaluate(() => window.promptEditor.handle()!.focusAtEnd());
  await page.keyboard.type("!");
  await settled(page);
  expect(await state(page)).toMatchObject({ value: "draft one two!", cursor: 14 });
});

test("a click inside a chip puts the caret after it", async () => {
  const page = await open("open [a.ts](src/a.ts) now", 0);
  const chip = page.locator("[data-composer-mention-chip]");
  const box = (await chip.boundingBox())!;
  await page.mouse.click(box.x + box.width * 0.3, box.y + box.height / 2);
  await settled(page);
  await page.keyboard.type("X");
  await settled(page);
  expect((await state(page)).value).toBe("open [a.ts](src/a.ts)X now");
});

test("an opener wraps a plain selection and keeps it selected; chips, mention spaces and Ctrl never wrap", async () => {
  const page = await open("say abc", 7);
  for (let step = 0; step < 3; step += 1) await page.keyboard.press("Shift+ArrowLeft");
  await page.keyboard.type("(");
  await settled(page);
  expect((await state(page)).value).toBe("say (abc)");
  expect(await selectedText(page)).toBe("abc");
  await page.keyboard.type("z");
  await settled(page);
  expect((await state(page)).value).toBe("say (z)");

  await page.evaluate(() => window.promptEditor.set("x [a.ts](src/a.ts) y", 1));
  await page.evaluate(() => window.promptEditor.handle()!.focusAt(1));
  await page.keyboard.press("Shift+ArrowRight");
  await page.keyboard.type("(");
  await settled(page);
  expect((await state(page)).value).toBe("x([a.ts](src/a.ts) y");

  await page.evaluate(() => window.promptEditor.set("ab cd", 5));
  await page.evaluate(() => window.promptEditor.handle()!.focusAt(5));
  await page.keyboard.press("Shift+ArrowLeft");
  await page.keyboard.press("Shift+ArrowLeft");
  await page.keyboard.press("Control+Shift+9");
  await settled(page);
  expect((await state(page)).value).not.toContain("(cd)");
});

test("a selection holding a chip is replaced by an opener", async () => {
  const page = await open("x [a.ts](src/a.ts) y", 0);
  await page.keyboard.press("Shift+End");
  await page.keyboard.type("(");
  await settled(page);
  expect((await state(page)).value).toBe("(");
});

test("Enter during IME composition neither submits nor breaks the line", async () => {
  const page = await open("note ", 5);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Input.imeSetComposition", { text: "にほん", selectionStart: 3, selectionEnd: 3 });
  await cdp.send("Input.dispatchKeyEvent", { type: "rawKeyDown", key: "Enter", code: "Enter", windowsVirtualKeyCode: 229 });
  await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", key: "Enter", code: "Enter" });
  await settled(page);
  expect((await state(page)).value).not.toContain("\n");
  expect(await page.locator(`${EDITOR} br`).count()).toBe(0);
  expect(await page.evaluate(() => window.promptEditor.commandKeys)).toEqual([]);
});

test("pasting text that ends with a mention inserts the chip and a space; a scoped package stays text", async () => {
  const page = await open("look ", 5);
  const paste = (text: string) =>
    page.evaluate((pasted) => {
      const data = new DataTransfer();
      data.setData("text/plain", pasted);
      document.querySelector("[data-testid=composer-editor]")!.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    }, text);
  await paste("at [b.ts](src/b.ts)");
  await settled(page);
  expect((await state(page)).value).toBe("look at [b.ts](src/b.ts) ");
  expect(await page.locator("[data-composer-mention-chip]").count()).toBe(1);
  await paste("@scope/pkg");
  await settled(page);
  expect((await state(page)).value).toBe("look at [b.ts](src/b.ts) @scope/pkg");
  expect(await page.locator("[data-composer-mention-chip]").count()).toBe(1);
});

test("dragging a tree path appends its mention with a space", async () => {
  const page = await open("see", 3);
  await page.dragAndDrop("[data-testid=tree-row]", EDITOR);
  await settled(page);
  await expect.poll(async () => (await state(page)).value).toBe("see [lib](src/lib) ");
  expect(await page.locator("[data-composer-mention-chip]").count()).toBe(1);
  expect(await page.evaluate(() => window.promptEditor.rejected)).toBe(0);
});

test("chips inside a selection are painted selected while focused", async () => {
  const page = await open(`a [a.ts](src/a.ts) $deploy b ${T}`, 0, ["ctx-2"]);
  await page.keyboard.press("ControlOrMeta+a");
  await settled(page);
  expect(await page.locator("[data-composer-chip-selected=true]").count()).toBe(3);
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "prompt-editor", "chips-selected.png") });
  await page.evaluate(() => (document.activeElement as HTMLElement).blur());
  await settled(page);
  expect(await page.locator("[data-composer-chip-selected=true]").count()).toBe(0);
});

test("an empty prompt shows the placeholder until something is typed", async () => {
  const page = await open("", 0);
  await expect.poll(() => page.getByText("Ask anything").count()).toBe(1);
  await page.keyboard.type("hi");
  await settled(page);
  expect(await page.getByText("Ask anything").count()).toBe(0);
  expect(await state(page)).toMatchObject({ value: "hi", cursor: 2 });
});

test("a chip view that throws shows the boundary notice and reports to the editor", async () => {
  const page = await playground.open("prompt-editor", { mode: "throwing" });
  await expect.poll(() => page.getByText("An error was thrown.").count()).toBe(1);
  expect(await page.evaluate(() => window.promptEditor.errors)).toEqual(["chip view failed"]);
});
