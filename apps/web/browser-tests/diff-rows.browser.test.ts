// The diff rows' wrapping counted beforehand against the browser's own: every line's code, drawn at its natural
// height, is exactly as tall as the row its counted visual lines made, at several widths of the view.
import { expect, test } from "vitest";
import { join } from "node:path";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";

const playground = usePlayground("diff-rows");

test("wrapped rows are as tall as the browser wraps their code, for tabs, wide characters, emoji and long lines", async () => {
  const page = await playground.open("diff-rows");
  await page.evaluate(() => document.fonts.ready);
  const measure = () =>
    page.$$eval("#diff-rows .diff-row-line:not([hidden])", (rows) =>
      rows.map((row) => {
        const code = row.querySelector<HTMLElement>(".diff-row-code")!;
        return { line: row.querySelector(".diff-row-number")!.textContent, row: row.getBoundingClientRect().height, code: code.getBoundingClientRect().height, right: code.getBoundingClientRect().right, view: row.parentElement!.parentElement!.getBoundingClientRect().right };
      }),
    );
  for (const width of [420, 613, 997]) {
    await page.evaluate((px) => window.diffRowsPage!.setWidth(px), width);
    await expect.poll(async () => (await measure()).length).toBe(12);
    await expect.poll(async () => (await measure()).filter((line) => line.row !== line.code).map((line) => `${width}: line ${line.line} counted ${line.row}, drawn ${line.code}`)).toEqual([]);
    const lines = (await measure()).sort((a, b) => Number(a.line) - Number(b.line));
    // the long ones do wrap, and no code reaches past the view
    expect(lines[2]!.row).toBeGreaterThan(20 * 20);
    expect(lines[0]!.row).toBe(20);
    expect(lines[1]!.row).toBe(20);
    for (const line of lines) expect(line.right).toBeLessThanOrEqual(line.view);
  }
});

test("split, each wrapped row is as tall as the taller of its two sides as the browser wraps them, each within its half", async () => {
  const page = await playground.open("diff-rows");
  await page.evaluate(() => document.fonts.ready);
  await page.evaluate(() => window.diffRowsPage!.setSplit(true));
  const measure = () =>
    page.$$eval("#diff-rows .diff-row-split:not([hidden])", (rows) =>
      rows.map((row) => {
        const [left, right] = [...row.querySelectorAll<HTMLElement>(".diff-row-cell")].map((cell) => {
          const code = cell.querySelector<HTMLElement>(".diff-row-code")!.getBoundingClientRect();
          return { number: cell.querySelector(".diff-row-number")!.textContent, code: code.height, right: code.right, half: cell.getBoundingClientRect().right };
        });
        return { line: `${left!.number}|${right!.number}`, row: row.getBoundingClientRect().height, left: left!, right: right! };
      }),
    );
  // (at 420 px the two long lines are taller than the page)
  for (const width of [613, 997]) {
    await page.evaluate((px) => window.diffRowsPage!.setWidth(px), width);
    await expect.poll(async () => (await measure()).length).toBe(12);
    await expect.poll(async () => (await measure()).filter((line) => line.row !== Math.max(line.left.code, line.right.code)).map((line) => `${width}: ${line.line} counted ${line.row}, drawn ${line.left.code} | ${line.right.code}`)).toEqual([]);
    const rows = await measure();
    // the 3,000 x's are old line 3 and new line 10: each makes its row tall, whatever is beside it
    for (const tall of ["3|3", "10|10"]) expect(rows.find((line) => line.line === tall)!.row).toBeGreaterThan(20 * 20);
    for (const line of rows) for (const side of [line.left, line.right]) expect(side.right).toBeLessThanOrEqual(side.half);
  }
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "diff-rows", "split-wrapped.png") });
});

test("split and unwrapped, each half's code scrolls sideways on its own while the numbers stay", async () => {
  const page = await playground.open("diff-rows");
  await page.evaluate(() => window.diffRowsPage!.setWidth(800));
  await page.evaluate(() => window.diffRowsPage!.setSplit(true, false));
  const view = page.locator("#diff-rows [data-diff-rows]");
  await view.locator(".diff-row-split").first().waitFor();
  // row 3: old line 3 is the 3,000 x's
  const lefts = () =>
    page.$$eval("#diff-rows .diff-row-split:not([hidden])", (rows) => {
      const row = rows.find((candidate) => candidate.querySelector(".diff-row-number")!.textContent === "3")!;
      return [...row.querySelectorAll(".diff-row-number, .diff-row-code")].map((element) => Math.round(element.getBoundingClientRect().left));
    });
  const [oldNumber, oldCode, newNumber, newCode] = await lefts();
  const box = (await view.boundingBox())!;
  // a sideways wheel over the old half moves its code only; its bar under the view follows
  await page.mouse.move(box.x + 100, box.y + 100);
  await page.mouse.wheel(300, 0);
  await expect.poll(lefts).toEqual([oldNumber, oldCode! - 300, newNumber, newCode]);
  expect(await view.locator(".diff-split-bar[data-side='deletions']").evaluate((bar) => bar.scrollLeft)).toBe(300);
  // the new half's bar moves the new half's code
  await view.locator(".diff-split-bar[data-side='additions']").evaluate((bar) => (bar.scrollLeft = 120));
  await expect.poll(lefts).toEqual([oldNumber, oldCode! - 300, newNumber, newCode! - 120]);
  // the code never draws over the numbers: it is clipped at the gutter
  const clipLeft = await page.$eval("#diff-rows .diff-row-split:not([hidden]) .diff-row-clip", (clip) => clip.getBoundingClientRect().left);
  expect(clipLeft).toBeGreaterThan(oldNumber!);
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "diff-rows", "split-unwrapped-scrolled.png") });
});

test.each(["light", "dark"] as const)("a long new file is coloured a window of lines at a time: far down at once, and a comment opened above a window's start in its colour (%s)", async (appearance) => {
  const page = await playground.open("diff-rows");
  await page.evaluate((dark) => window.diffRowsPage!.showLong(dark), appearance === "dark");
  const view = page.locator("#diff-rows [data-diff-rows]");
  await view.locator(".diff-row-line").first().waitFor();
  /** The lines shown, by number: whether their tokens are drawn, and their code's token classes. */
  const shown = () =>
    page.$$eval("#diff-rows .diff-row-line:not([hidden])", (rows) =>
      Object.fromEntries(rows.map((row) => [row.querySelector(".diff-row-number")!.textContent, { highlighted: row.hasAttribute("data-highlighted"), classes: [...row.querySelectorAll(".diff-row-code > span")].map((span) => span.className) }])),
    );
  // The rows drawn for a scroll come a frame or more after it: wait until `line` is among them, all coloured.
  const highlightedAround = async (line: string) => {
    const lines = await shown();
    return line in lines && Object.values(lines).every((entry) => entry.highlighted);
  };
  // the first rows once the workers have started and loaded the grammar (seconds on a loaded machine)
  await page.waitForSelector("#diff-rows .diff-row-line[data-highlighted]", { timeout: 20_000 });
  // then a window is a worker's job of a fraction of a second, asked for before the windows waiting
  const windowed = { timeout: 5_000 };
  // the file's end
  await view.evaluate((element) => (element.scrollTop = element.scrollHeight));
  await expect.poll(() => highlightedAround("3000"), windowed).toBe(true);
  // lines 190 to 209 in view: the comment's lines on both sides of the second window's start at line 201
  await view.evaluate((element) => (element.scrollTop = 44 + 189 * 20));
  await expect.poll(() => highlightedAround("195"), windowed).toBe(true);
  const lines = await shown();
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "diff-rows", `long-new-file-comment-${appearance}.png`) });
  const comment = lines["195"]!.classes;
  expect(comment).toHaveLength(1);
  for (const line of ["200", "201", "205"]) expect(lines[line]!.classes).toEqual(comment);
  // code is drawn in other colours than the comment
  await view.evaluate((element) => (element.scrollTop = 44 + 255 * 20));
  await expect.poll(() => highlightedAround("260"), windowed).toBe(true);
  const code = (await shown())["260"]!.classes;
  expect(code.length).toBeGreaterThan(2);
  expect(code).not.toContain(comment[0]);
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "diff-rows", `long-new-file-${appearance}.png`) });
});

test.each([["stacked", false], ["split", true]] as const)("unwrapped (%s), a line wider than the view keeps its whole text and has its tokens drawn where it is scrolled sideways", async (_, split) => {
  const page = await playground.open("diff-rows");
  await page.evaluate((on) => window.diffRowsPage!.showLong(false, on), split);
  const view = page.locator("#diff-rows [data-diff-rows]");
  await page.waitForSelector("#diff-rows [data-highlighted]", { timeout: 20_000 });
  // line 300 holds sixty strings, "item0" to "item59", far past the view's right edge
  await view.evaluate((element) => (element.scrollTop = 44 + 290 * 20));
  const wide = () =>
    page.$$eval("#diff-rows .diff-row-cell[data-highlighted]", (cells) => {
      const cell = cells.find((candidate) => candidate.closest<HTMLElement>(".diff-row")!.hidden === false && candidate.querySelector(".diff-row-number")!.textContent === "300");
      const code = cell?.querySelector(".diff-row-code");
      return code ? { text: code.textContent, tokens: [...code.querySelectorAll("span:not(.diff-row-tail)")].map((span) => span.textContent) } : null;
    });
  const line = `export const wide = [${Array.from({ length: 60 }, (_, index) => `"item${index}"`).join(", ")}];`;
  const tokenOf = (item: string) => async () => (await wide())?.tokens.some((token) => token?.includes(`"${item}"`)) ?? false;
  await expect.poll(tokenOf("item0"), { timeout: 5_000 }).toBe(true);
  expect((await wide())!.text).toBe(line);
  // its end is out of sight: drawn once scrolled to, in the same frame as the scroll
  expect(await tokenOf("item59")()).toBe(false);
  // a copy of lines 299 to 301 takes line 300 whole, though its end is not displayed yet
  const copied = await page.evaluate(() => {
    const codeOf = (number: string) =>
      [...document.querySelectorAll<HTMLElement>("#diff-rows .diff-row-cell")]
        .filter((cell) => cell.closest<HTMLElement>(".diff-row")!.hidden === false && cell.querySelector(".diff-row-number")!.textContent === number)
        .at(-1)!
        .querySelector(".diff-row-code")!;
    // pooled rows need not stand in the document in line order: the selection runs from the first of them to the last
    const [first, , last] = ["299", "300", "301"].map(codeOf).sort((a, b) => (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1));
    const range = document.createRange();
    range.setStart(first!, 0);
    range.setEnd(last!, last!.childNodes.length);
    document.getSelection()!.removeAllRanges();
    document.getSelection()!.addRange(range);
    const event = new ClipboardEvent("copy", { clipboardData: new DataTransfer(), bubbles: true, cancelable: true });
    codeOf("299").dispatchEvent(event);
    document.getSelection()!.removeAllRanges();
    return event.clipboardData!.getData("text/plain");
  });
  expect(copied).toContain(line);
  const scrolled = split ? view.locator(".diff-split-bar[data-side='additions']") : view;
  await scrolled.evaluate((element) => (element.scrollLeft = element.scrollWidth));
  await expect.poll(tokenOf("item59")).toBe(true);
  expect((await wide())!.text).toBe(line);
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "diff-rows", `wide-line-scrolled-${split ? "split" : "stacked"}.png`) });
});
