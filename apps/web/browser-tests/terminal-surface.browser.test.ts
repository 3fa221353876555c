// The terminal surface in chromium, wired by the check to a real bash on a pseudo-terminal: the surface's first
// settled size starts the shell, its output is written into the surface, typed input and later sizes go back.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { afterAll, afterEach, describe, expect, it } from "vitest";
import { usePlayground } from "./harness.ts";
import { startPtyShell, type PtyShell } from "./ptyShell.ts";

const playground = usePlayground("terminal-surface");

// Every change of the document's flood mark from now on, in order (true: marked).
const recordFloodMarks = async (page: Page) => {
  await page.evaluate(() => {
    const seen: boolean[] = [];
    (window as unknown as { floodMarks: boolean[] }).floodMarks = seen;
    const root = document.documentElement;
    new MutationObserver(() => seen.push(root.hasAttribute("data-terminal-flood"))).observe(root, { attributes: true, attributeFilter: ["data-terminal-flood"] });
  });
  return () => page.evaluate(() => (window as unknown as { floodMarks: boolean[] }).floodMarks);
};

/** Opens the surface and records every change of the page's flood mark; answers a reader of the record. */
const watchFloodMarks = async (page: Page) => {
  await playground.open("terminal-surface");
  await page.waitForSelector("body[data-terminal-ready]");
  return recordFloodMarks(page);
};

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

const SCREENSHOTS = fileURLToPath(new URL("../../../build/screenshots/terminal-surface/", import.meta.url));

/** Page coordinates of the middle of a grid cell. */
const cellPoint = (page: Page, x: number, y: number) =>
  page.evaluate(
    ([cx, cy]) => {
      const rect = window.terminal!.surface.canvas.getBoundingClientRect();
      const grid = window.terminal!.grid();
      return { x: rect.left + 4 + (cx! + 0.5) * grid.cellWidth, y: rect.top + grid.originY + (cy! + 0.5) * grid.cellHeight };
    },
    [x, y],
  );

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

  it("sends text an input method commits once: an insertion without keys, and a finished composition", async () => {
    const page = playground.page;
    const shell = await openShell(page);
    await page.keyboard.insertText("echo é");
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Input.imeSetComposition", { text: "n", selectionStart: 1, selectionEnd: 1 });
    await cdp.send("Input.imeSetComposition", { text: "ñ", selectionStart: 1, selectionEnd: 1 });
    await cdp.send("Input.insertText", { text: "ñ" });
    await page.keyboard.insertText("!");
    await page.keyboard.press("Enter");
    await shell.waitForRows("the echo", (lines) => lines.includes("éñ!"));
    expect(shell.sent.join("")).toBe("echo éñ!\r");
    await cdp.detach();
  });

  it("tells the shell a settled new size once, and the shell sees the new columns", async () => {
    const page = playground.page;
    const shell = await openShell(page);
    const before = await page.evaluate(() => window.terminal!.grid());
    // A drag of the split: four sizes, each fitted as the size observer would, in one task; the shell hears only the
    // last, once, when the settling delay has passed after it.
    const settledAfter = await page.evaluate(async () => {
      const surface = window.terminal!.surface;
      const mount = document.getElementById("mount")!;
      const heard = window.terminal!.resizes.length;
      let last = 0;
      for (const width of [700, 800, 900, 1000]) {
        mount.style.width = `${width}px`;
        last = performance.now();
        surface.fit();
      }
      while (window.terminal!.resizes.length === heard) await new Promise((resolve) => setTimeout(resolve, 5));
      return performance.now() - last;
    });
    expect(settledAfter).toBeGreaterThanOrEqual(150);
    const after = await page.evaluate(() => window.terminal!.grid());
    expect(after.cols).toBeGreaterThan(before.cols);
    await page.waitForTimeout(300);
    expect(shell.resizes).toEqual([[before.cols, before.rows], [after.cols, after.rows]]);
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
    await page.screenshot({ path: join(SCREENSHOTS, "scrolled-back.png") });
    await page.keyboard.type("x");
    await expect.poll(() => page.evaluate(() => window.terminal!.grid().atBottom)).toBe(true);
    await page.keyboard.press("Backspace");
  });

  it("sends mouse reports to a program that tracks the mouse; Shift selects instead and a right click skips the menu", async () => {
    const page = playground.page;
    const shell = await openShell(page);
    await page.keyboard.type("printf '\\e[?1000h\\e[?1006h'; cat -v");
    await page.keyboard.press("Enter");
    await expect.poll(() => page.evaluate(() => window.terminal!.surface.core.isMouseTracking())).toBe(true);
    const point = await cellPoint(page, 4, 6);
    shell.sent.length = 0;
    await page.mouse.click(point.x, point.y);
    await expect.poll(() => shell.sent.join("")).toBe("\x1b[<0;5;7M\x1b[<0;5;7m");
    // The line discipline echoes the reports, as cat would show typed escape sequences.
    await shell.waitForRows("the echoed report", (lines) => lines.some((line) => line.includes("^[[<0;5;7M")));
    const menus = await page.evaluate(() => {
      const seen: boolean[] = [];
      document.addEventListener("contextmenu", (event) => seen.push(event.defaultPrevented));
      (window as unknown as { menus: boolean[] }).menus = seen;
      return seen.length;
    });
    expect(menus).toBe(0);
    shell.sent.length = 0;
    await page.mouse.click(point.x, point.y, { button: "right" });
    await expect.poll(() => shell.sent.join("")).toBe("\x1b[<2;5;7M\x1b[<2;5;7m");
    expect(await page.evaluate(() => (window as unknown as { menus: boolean[] }).menus)).toEqual([true]);
    // With Shift the press goes to the selection: dragging over the echoed reports selects their text.
    shell.sent.length = 0;
    const from = await cellPoint(page, 0, 1);
    const to = await cellPoint(page, 5, 1);
    await page.keyboard.down("Shift");
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(to.x, to.y, { steps: 4 });
    await page.mouse.up();
    await page.keyboard.up("Shift");
    expect(shell.sent).toEqual([]);
    expect(await page.evaluate(() => window.terminal!.surface.getSelection())).toBe("^[[<0;");
  });

  it("selects a word on a double click and the line on a triple click, copies it, and a plain click clears it", async () => {
    const page = playground.page;
    const shell = await openShell(page);
    await page.keyboard.type("echo alpha beta-2 gamma");
    await page.keyboard.press("Enter");
    const rows = await shell.waitForRows("the echo", (lines) => lines.includes("alpha beta-2 gamma"));
    const y = rows.indexOf("alpha beta-2 gamma");
    const beta = await cellPoint(page, 8, y);
    await page.mouse.dblclick(beta.x, beta.y);
    expect(await page.evaluate(() => window.terminal!.surface.getSelection())).toBe("beta-2");
    // Clicks more than 500 ms apart start a new sequence.
    await page.waitForTimeout(600);
    await page.mouse.click(beta.x, beta.y, { clickCount: 3 });
    expect(await page.evaluate(() => window.terminal!.surface.getSelection())).toBe("alpha beta-2 gamma");
    await page.keyboard.press("Control+Shift+C");
    expect(await page.evaluate(() => window.terminal!.copies)).toEqual(["alpha beta-2 gamma"]);
    await page.screenshot({ path: join(SCREENSHOTS, "selected-line.png") });
    // A quick fourth click starts a cell selection again, which selects nothing.
    await page.mouse.click(beta.x, beta.y);
    expect(await page.evaluate(() => window.terminal!.surface.hasSelection())).toBe(false);
    // A double click on "gamma" dragged left onto "alpha" keeps whole words.
    const gamma = await cellPoint(page, 15, y);
    const alpha = await cellPoint(page, 1, y);
    await page.waitForTimeout(600);
    await page.mouse.click(gamma.x, gamma.y);
    await page.mouse.down({ clickCount: 2 });
    await page.mouse.move(alpha.x, alpha.y, { steps: 5 });
    await page.mouse.up({ clickCount: 2 });
    expect(await page.evaluate(() => window.terminal!.surface.getSelection())).toBe("alpha beta-2 gamma");
  });

  it("underlines a file link under the pointer while Ctrl is held and opens it on Ctrl+click; a plain click selects", async () => {
    const page = playground.page;
    const shell = await openShell(page);
    await page.keyboard.type("echo see src/main.md:12:5 or https://example.com/a_b");
    await page.keyboard.press("Enter");
    const rows = await shell.waitForRows("the echo", (lines) => lines.includes("see src/main.md:12:5 or https://example.com/a_b"));
    const y = rows.indexOf("see src/main.md:12:5 or https://example.com/a_b");
    const path = await cellPoint(page, 7, y);
    await page.mouse.move(path.x, path.y);
    await page.keyboard.down("Control");
    await expect.poll(() => page.evaluate(() => window.terminal!.surface.canvas.style.cursor)).toBe("pointer");
    await page.screenshot({ path: join(SCREENSHOTS, "hovered-link.png") });
    await page.mouse.down();
    await page.mouse.up();
    await page.keyboard.up("Control");
    const url = await cellPoint(page, 30, y);
    await page.keyboard.down("Control");
    await page.mouse.click(url.x, url.y);
    await page.keyboard.up("Control");
    expect(await page.evaluate(() => window.terminal!.links)).toEqual(["src/main.md:12:5", "https://example.com/a_b"]);
    const before = shell.sent.length;
    await page.mouse.move(path.x, path.y);
    await page.mouse.down();
    await page.mouse.move(url.x, url.y, { steps: 3 });
    await page.mouse.up();
    expect(await page.evaluate(() => window.terminal!.links)).toHaveLength(2);
    expect(await page.evaluate(() => window.terminal!.surface.getSelection())).toBe("/main.md:12:5 or https:/");
    expect(shell.sent.length).toBe(before);
  });

  it("links a URL that wrapped over rows now in the history from its second row, and copies it as one line", async () => {
    const page = playground.page;
    const shell = await openShell(page);
    const { cols } = await page.evaluate(() => window.terminal!.grid());
    const url = `https://example.com/${"a".repeat(cols)}/end`;
    await page.keyboard.type(`clear; echo ${url}; seq 1 40`);
    await page.keyboard.press("Enter");
    await shell.waitForRows("the numbers below the URL", (lines) => lines.includes("40"));
    const canvas = await cellPoint(page, 10, 5);
    await page.mouse.move(canvas.x, canvas.y);
    await expect
      .poll(async () => {
        await page.mouse.wheel(0, -64);
        return (await shell.rowsOf()).some((line) => line.startsWith("https://example.com/"));
      })
      .toBe(true);
    const rows = await shell.rowsOf();
    const first = rows.findIndex((line) => line.startsWith("https://example.com/"));
    expect(first).toBeLessThan(rows.length - 2);
    const second = await cellPoint(page, 2, first + 1);
    await page.keyboard.down("Control");
    await page.mouse.click(second.x, second.y);
    await page.keyboard.up("Control");
    expect(await page.evaluate(() => window.terminal!.links)).toEqual([url]);
    await page.mouse.click(second.x, second.y, { clickCount: 3 });
    expect(await page.evaluate(() => window.terminal!.surface.getSelection())).toBe(url);
  });

  it("runs vim full screen: a bar cursor in insert mode, a block in normal mode, and a mouse drag selects in its visual mode", async () => {
    const page = playground.page;
    writeFileSync(join(cwd, "poem.txt"), "first line of the poem\nsecond line, longer than the first\nthird line\n");
    const shell = await openShell(page);
    await page.keyboard.type(
      `vim -u NONE -N -c 'set mouse=a ttymouse=sgr ttimeout ttimeoutlen=10 background=dark' -c 'let &t_SI="\\e[6 q"' -c 'let &t_EI="\\e[2 q"' poem.txt`,
    );
    await page.keyboard.press("Enter");
    await shell.waitForRows("vim's screen", (lines) => lines[0] === "first line of the poem" && lines.some((line) => line.startsWith("~")));
    /** Pixels of the cursor colour in a cell, as a share of the cell. */
    const cursorShare = (x: number, y: number) =>
      page.evaluate(
        ([cx, cy]) => {
          const surface = window.terminal!.surface;
          const grid = window.terminal!.grid();
          const ratio = surface.canvas.width / surface.canvas.clientWidth;
          const w = Math.floor(grid.cellWidth * ratio);
          const h = Math.floor(grid.cellHeight * ratio);
          const left = Math.floor((4 + cx! * grid.cellWidth) * ratio);
          const top = Math.floor((grid.originY + cy! * grid.cellHeight) * ratio);
          const data = surface.canvas.getContext("2d")!.getImageData(left, top, w, h).data;
          let hits = 0;
          for (let i = 0; i < data.length; i += 4) if (data[i] === 240 && data[i + 1] === 200 && data[i + 2] === 80) hits += 1;
          return hits / (w * h);
        },
        [x, y],
      );
    // The bar: a sliver of the cell in the cursor colour; the block: most of it, around the glyph.
    const isBar = (share: number) => share > 0 && share < 0.35;
    await page.keyboard.press("i");
    await expect.poll(async () => isBar(await cursorShare(0, 0)), { timeout: 10_000 }).toBe(true);
    await page.keyboard.press("Escape");
    await expect.poll(() => cursorShare(0, 0), { timeout: 10_000 }).toBeGreaterThan(0.5);
    const from = await cellPoint(page, 7, 1);
    const to = await cellPoint(page, 5, 2);
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(to.x, to.y, { steps: 5 });
    await page.mouse.up();
    await shell.waitForRows("vim's visual mode", (lines) => lines.some((line) => line.includes("-- VISUAL --")));
    // vim draws the selection itself; the surface keeps none of its own.
    expect(await page.evaluate(() => window.terminal!.surface.getSelection())).toBe("");
    await page.screenshot({ path: join(SCREENSHOTS, "vim-visual-selection.png") });
    await page.keyboard.type("y");
    await page.keyboard.type(":q!");
    await page.keyboard.press("Enter");
    await shell.waitForRows("the prompt after vim", (lines) => lines.some((line) => line.startsWith("demo$")) && !lines.some((line) => line.startsWith("~")));
  });

  it("draws wide characters in two cells and keeps the next character in its own column", async () => {
    const page = playground.page;
    const shell = await openShell(page);
    await page.keyboard.type("echo '漢字|ab ✓ é'");
    await page.keyboard.press("Enter");
    const rows = await shell.waitForRows("the echo", (lines) => lines.some((line) => line.startsWith("漢 字 |ab")));
    const y = rows.findIndex((line) => line.startsWith("漢 字 |ab"));
    expect(await page.evaluate((row) => window.terminal!.cellAt(4, row), y)).toMatchObject({ text: "|" });
    expect(await cellInk(page, 4, y)).not.toBeNull();
    expect(await cellInk(page, 1, y)).not.toBeNull();
    await page.screenshot({ path: join(SCREENSHOTS, "wide-characters.png") });
  });

  it("marks the page while a flood of output waits, never for a short write, and clears the mark once output rests", async () => {
    const page = playground.page;
    const marks = await watchFloodMarks(page);
    const pending = () => page.evaluate(() => window.terminal!.surface.pendingOutput);
    await page.evaluate(() => window.terminal!.write("a key's echo\r\n"));
    await expect.poll(pending).toBe(0);
    // 40,000 lines in one go: more than one task writes.
    await page.evaluate(() => window.terminal!.write(Array.from({ length: 40_000 }, (_, n) => `line ${n} of a long build log\r\n`).join("")));
    await expect.poll(marks).toEqual([true]);
    await expect.poll(pending, { timeout: 30_000 }).toBe(0);
    await expect.poll(marks).toEqual([true, false]);
    expect((await page.evaluate(() => window.terminal!.rows())).some((line) => line === "line 39999 of a long build log")).toBe(true);
  });

  it("writes a flood one slice a task while input waits for the page, and several a task otherwise", async () => {
    const page = playground.page;
    await playground.open("terminal-surface");
    await page.waitForSelector("body[data-terminal-ready]");
    const flood = (inputWaits: boolean) =>
      page.evaluate(async (waits) => {
        const scheduling = { isInputPending: () => waits };
        Object.defineProperty(navigator, "scheduling", { value: scheduling, configurable: true });
        const surface = window.terminal!.surface;
        const core = surface.core as unknown as { write: (data: string | Uint8Array) => void };
        const write = core.write.bind(core);
        // Writes in one task are those before the microtask the first of them queued.
        let open = false;
        let writes = 0;
        let sharedTask = 0;
        core.write = (data) => {
          writes += 1;
          if (open) sharedTask += 1;
          else {
            open = true;
            queueMicrotask(() => (open = false));
          }
          write(data);
        };
        // Coloured lines: none of them is left out as unseen, all go through the core.
        window.terminal!.write(Array.from({ length: 20_000 }, (_, n) => `\x1b[32mline ${n}\x1b[0m\r\n`).join(""));
        while (surface.pendingOutput > 0) await new Promise((resolve) => setTimeout(resolve, 20));
        core.write = write;
        // The rows are read from the frame drawn after the last write.
        await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
        return { writes, sharedTask };
      }, inputWaits);
    const waiting = await flood(true);
    expect(waiting.writes).toBeGreaterThan(10);
    expect(waiting.sharedTask).toBe(0);
    expect(await page.evaluate(() => window.terminal!.rows())).toContain("line 19999");
    expect((await flood(false)).sharedTask).toBeGreaterThan(0);
  });

  it("leaves out the plain lines of a flood that no frame could show, with the same screen and history as if written", async () => {
    const page = playground.page;
    await watchFloodMarks(page);
    const lines = 80_000;
    const { written, top, bottom, history } = await page.evaluate(async (count) => {
      const surface = window.terminal!.surface;
      const core = surface.core as unknown as { write: (data: string | Uint8Array) => void };
      let units = 0;
      const write = core.write.bind(core);
      core.write = (data) => {
        units += data.length;
        write(data);
      };
      window.terminal!.write(Array.from({ length: count }, (_, n) => `line ${n}\r\n`).join(""));
      const frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      while (surface.pendingOutput > 0) await new Promise((resolve) => setTimeout(resolve, 20));
      await frames();
      const shown = window.terminal!.rows();
      const state = surface.core.scrollbarState()!;
      surface.scrollViewport(-state.total);
      await frames();
      const first = window.terminal!.rows()[0];
      surface.scrollViewport(state.total);
      return { written: units, top: first, bottom: shown.filter((line) => line !== "").at(-1), history: state.total - state.len };
    }, lines);
    const rows = (await page.evaluate(() => window.terminal!.grid())).rows;
    const all = Array.from({ length: lines }, (_, n) => `line ${n}\r\n`).join("").length;
    // Most of the flood never reached the core, and what is on screen and in the history is what it would be anyway:
    // the last lines on screen (the cursor on an empty row below them) and the 10,000 lines before them above.
    expect(written).toBeLessThan(all / 2);
    expect(bottom).toBe(`line ${lines - 1}`);
    expect(history).toBe(10_000);
    expect(top).toBe(`line ${lines - (rows - 1) - 10_000}`);
  });

  it("marks the page while a stream it keeps up with goes on, not while output comes with pauses between", async () => {
    // On the page's own clock: the pauses between the pieces are the ones written here, where on a loaded machine an
    // animation frame can come more than the 50 ms apart that end a stream.
    const page = await playground.openOnPausedClock("terminal-surface");
    await page.waitForSelector("body[data-terminal-ready]");
    const marks = await recordFloodMarks(page);
    const pending = () => page.evaluate(() => window.terminal!.surface.pendingOutput);
    // Pieces of 960 units, within the smallest slice the core is given, so none is ever left waiting after a write.
    const write = async (label: string, pieces: number, pauseMs: number) => {
      for (let n = 0; n < pieces; n++) {
        await page.evaluate((label) => {
          window.terminal!.write(Array.from({ length: 32 }, (_, n) => `${label} ${String(n).padStart(2, "0")} of a long log.....\r\n`).join(""));
        }, label);
        await page.clock.runFor(pauseMs);
      }
    };
    // 70 pieces 60 ms apart: 67,200 units, more than a flood's, but never without a pause.
    await write("paused", 70, 60);
    await page.clock.runFor(1_000);
    expect(await pending()).toBe(0);
    expect(await marks()).toEqual([]);
    // 80 pieces one a frame: 76,800 units with no pause; the mark goes once the output has rested.
    await write("stream", 80, 16);
    await page.clock.runFor(1_000);
    expect(await pending()).toBe(0);
    expect(await marks()).toEqual([true, false]);
    expect((await page.evaluate(() => window.terminal!.rows())).some((line) => line === "stream 31 of a long log.....")).toBe(true);
  });

  it("takes output in a mount without height, paints nothing, and paints the whole grid once shown", async () => {
    const page = playground.page;
    await playground.open("terminal-surface", { height: "0px" });
    await page.waitForSelector("body[data-terminal-ready]");
    await page.evaluate(() => window.terminal!.write("written while hidden\r\n\x1b[33mline two\x1b[0m"));
    expect(await page.evaluate(() => window.terminal!.rows())).toEqual([]);
    expect(await page.evaluate(() => window.terminal!.resizes)).toEqual([]);
    await page.evaluate(() => (document.getElementById("mount")!.style.height = "200px"));
    await expect.poll(() => page.evaluate(() => window.terminal!.rows().slice(0, 2))).toEqual(["written while hidden", "line two"]);
    await expect.poll(() => page.evaluate(() => window.terminal!.resizes.length)).toBe(1);
    const ink = (await cellInk(page, 0, 1))!.split(",").map(Number);
    expect(ink[0]! + ink[1]!).toBeGreaterThan(ink[2]! * 2 + 60);
  });

  it("scrolls one row at a time while a selection is dragged above the canvas, extending it into the revealed rows", async () => {
    const page = playground.page;
    const shell = await openShell(page);
    await page.keyboard.type("seq 1 120");
    await page.keyboard.press("Enter");
    await shell.waitForRows("the end of the output", (lines) => lines.includes("120"));
    const start = await cellPoint(page, 0, 5);
    const box = (await page.locator("#mount canvas").boundingBox())!;
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    await page.mouse.move(start.x + 10, box.y - 20, { steps: 3 });
    const offset = () => page.evaluate(() => window.terminal!.surface.core.scrollbarState()!.offset);
    const first = await offset();
    await expect.poll(offset, { timeout: 5_000 }).toBeLessThan(first - 5);
    await page.mouse.move(start.x + 10, box.y + 40);
    const stopped = await offset();
    await page.waitForTimeout(400);
    expect(await offset()).toBe(stopped);
    await page.mouse.up();
    const lines = (await page.evaluate(() => window.terminal!.surface.getSelection())).split("\n");
    expect(lines.length).toBeGreaterThan(6);
  });

  it("applies only the newest of two quick font changes, within the size limits", async () => {
    const page = playground.page;
    await playground.open("terminal-surface");
    await page.waitForSelector("body[data-terminal-ready]");
    const sizes = await page.evaluate(async () => {
      const surface = window.terminal!.surface;
      const first = surface.setFont({ size: 20 });
      const second = surface.setFont({ size: 10 });
      await Promise.all([first, second]);
      const quick = surface.fontSize;
      await surface.setFont({ size: 40 });
      const large = surface.fontSize;
      await surface.setFont({ size: Number.NaN });
      return [quick, large, surface.fontSize];
    });
    expect(sizes).toEqual([10, 32, 12]);
  });
});
