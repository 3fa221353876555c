// The terminal surface in chromium, wired by the check to a real bash on a pseudo-terminal: the surface's first
// settled size starts the shell, its output is written into the surface, typed input and later sizes go back.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { afterAll, afterEach, describe, expect, it } from "vitest";
import { usePlayground } from "./harness.ts";
import { startPtyShell, type PtyShell } from "./ptyShell.ts";

const playground = usePlayground("terminal-surface");

const cwd = mkdtempSync(join(tmpdir(), "kavri-terminal-"));
let shells: PtyShell[] = [];
afterEach(() => {
  for (const shell of shells.splice(0)) shell.stop();
});
afterAll(() => rmSync(cwd, { recursive: true, force: true }));

const openShell = async (page: Page, query: Record<string, string> = {}) => {
  const resizes: Array<[number, number]> = [];
  const sent: string[] = [];
  let shell: PtyShell | undefined;
  let first: (size: [number, number]) => void;
  const firstSize = new Promise<[number, number]>((resolve) => (first = resolve));
  // Exposed once per page; later pages of the suite reach the current shell through these.
  const hooks = page as Page & { terminalHooks?: { send: (data: string) => void; resized: (cols: number, rows: number) => void } };
  if (!hooks.terminalHooks) {
    const current = { send: (_: string) => undefined as void, resized: (_c: number, _r: number) => undefined as void };
    hooks.terminalHooks = current;
    await page.exposeFunction("terminalSend", (data: string) => hooks.terminalHooks!.send(data));
    await page.exposeFunction("terminalResized", (cols: number, rows: number) => hooks.terminalHooks!.resized(cols, rows));
  }
  hooks.terminalHooks.send = (data) => {
    sent.push(data);
    shell?.write(data);
  };
  hooks.terminalHooks.resized = (cols, rows) => {
    resizes.push([cols, rows]);
    if (shell) shell.resize(cols, rows);
    else first([cols, rows]);
  };
  await playground.open("terminal-surface", query);
  await page.waitForSelector("body[data-terminal-ready]");
  const [cols, rows] = await firstSize;
  // Output goes into the page in order, one write after the other.
  let chain = Promise.resolve();
  shell = startPtyShell({ cols, rows, cwd, prompt: "\\[\\e[1;32m\\]demo\\[\\e[0m\\]$ " }, (text) => {
    chain = chain.then(() => page.evaluate((data) => window.terminal!.write(data), text)).catch(() => undefined);
  });
  shells.push(shell);
  const rowsOf = () => page.evaluate(() => window.terminal!.rows());
  const waitForRows = async (what: string, check: (rows: string[]) => boolean) => {
    await expect.poll(async () => check(await rowsOf()), { timeout: 15_000, message: what }).toBe(true);
    return rowsOf();
  };
  await waitForRows("the prompt", (lines) => lines.some((line) => line.startsWith("demo$")));
  return { resizes, sent, rowsOf, waitForRows };
};

/** The colour of the canvas pixels of a cell, as the most frequent non-background colour. */
const cellInk = (page: Page, x: number, y: number) =>
  page.evaluate(
    ([cx, cy]) => {
      const surface = window.terminal!.surface;
      const grid = window.terminal!.grid();
      const ratio = surface.canvas.width / surface.canvas.clientWidth;
      const context = surface.canvas.getContext("2d")!;
      const left = Math.floor((4 + cx! * grid.cellWidth) * ratio);
      const top = Math.floor((grid.originY + cy! * grid.cellHeight) * ratio);
      const data = context.getImageData(left, top, Math.ceil(grid.cellWidth * ratio), Math.ceil(grid.cellHeight * ratio)).data;
      const counts = new Map<string, number>();
      for (let i = 0; i < data.length; i += 4) {
        const key = `${data[i]},${data[i + 1]},${data[i + 2]}`;
        if (key === "24,26,31") continue;
        counts.set(key, (counts.get(key) ?? 0) + 1);
      }
      return [...counts.entries()].sort((a, b) => b[1] - a[1])[0]?.[0] ?? null;
    },
    [x, y],
  );

describe("terminal surface against a real shell", () => {
  it("types a command and shows its coloured output, with a coloured prompt", async () => {
    const page = playground.page;
    const shell = await openShell(page);
    await page.keyboard.type("printf '\\e[31mred\\e[0m plain \\e[1;34mblue\\e[0m\\n'");
    await page.keyboard.press("Enter");
    const rows = await shell.waitForRows("the command's output", (lines) => lines.includes("red plain blue"));
    const y = rows.indexOf("red plain blue");
    const red = await page.evaluate((row) => window.terminal!.cellAt(0, row), y);
    const blue = await page.evaluate((row) => window.terminal!.cellAt(10, row), y);
    expect(red).toMatchObject({ text: "r", bold: false });
    expect(blue).toMatchObject({ text: "b", bold: true });
    expect(red!.fg).not.toBe(blue!.fg);
    // What the canvas shows: red ink under "r", the plain text's colour under "p".
    const [r, g, b] = (await cellInk(page, 0, y))!.split(",").map(Number) as [number, number, number];
    expect(r).toBeGreaterThan(g + 30);
    expect(r).toBeGreaterThan(b + 30);
    const promptInk = (await cellInk(page, 0, 0))!.split(",").map(Number) as [number, number, number];
    expect(promptInk[1]).toBeGreaterThan(promptInk[2] + 30);
    expect(shell.sent.join("")).toContain("printf");
  });

  it("tells the shell a settled new size once, and the shell sees the new columns", async () => {
    const page = playground.page;
    const shell = await openShell(page);
    const before = await page.evaluate(() => window.terminal!.grid());
    for (const width of [700, 800, 900, 1000]) {
      await page.evaluate((w) => (document.getElementById("mount")!.style.width = `${w}px`), width);
      await page.waitForTimeout(40);
    }
    const after = await page.evaluate(() => window.terminal!.grid());
    expect(after.cols).toBeGreaterThan(before.cols);
    await expect.poll(() => shell.resizes.length, { timeout: 5_000 }).toBe(2);
    expect(shell.resizes[1]).toEqual([after.cols, after.rows]);
    await page.keyboard.type("tput cols");
    await page.keyboard.press("Enter");
    await shell.waitForRows("tput's answer", (lines) => lines.includes(String(after.cols)));
  });

  it("scrolls back through long output with the wheel, and returns to the bottom on a key", async () => {
    const page = playground.page;
    const shell = await openShell(page);
    await page.keyboard.type("seq 1 300");
    await page.keyboard.press("Enter");
    await shell.waitForRows("the end of the output", (lines) => lines.includes("300"));
    const box = (await page.locator("#mount canvas").boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    for (let i = 0; i < 6; i += 1) await page.mouse.wheel(0, -200);
    await expect.poll(() => page.evaluate(() => window.terminal!.grid().atBottom)).toBe(false);
    const back = await shell.waitForRows("earlier numbers", (lines) => !lines.includes("300") && lines.some((line) => /^\d+$/.test(line)));
    const first = Number(back.find((line) => /^\d+$/.test(line)));
    expect(first).toBeLessThan(280);
    await expect(page.locator('#mount [role="scrollbar"]').isVisible()).resolves.toBe(true);
    await page.screenshot({ path: join(fileURLToPath(new URL("../../../build/screenshots/terminal-surface/", import.meta.url)), "scrolled-back.png") });
    await page.keyboard.type("x");
    await expect.poll(() => page.evaluate(() => window.terminal!.grid().atBottom)).toBe(true);
    await page.keyboard.press("Backspace");
  });
});
