// The diff rows' wrapping counted beforehand against the browser's own: every line's code, drawn at its natural
// height, is exactly as tall as the row its counted visual lines made, at several widths of the view.
import { expect, test } from "vitest";
import { usePlayground } from "./harness.ts";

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
