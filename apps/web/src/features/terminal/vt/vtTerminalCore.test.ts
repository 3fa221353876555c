import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { instantiateVtRuntime, type VtRuntime } from "./vtRuntime.ts";
import { VtTerminalCore, type VtKeyEvent } from "./vtTerminalCore.ts";
import type { VtRow, VtTheme } from "./vtTypes.ts";
import { VtWriteQueue } from "./vtWriteQueue.logic.ts";
import { blankVtCell } from "./vtCells.ts";

const theme: VtTheme = {
  foreground: { r: 229, g: 231, b: 235 },
  background: { r: 16, g: 16, b: 16 },
  cursor: { r: 250, g: 200, b: 0 },
};

let runtime: VtRuntime;
let coreModule: Buffer<ArrayBuffer>;
beforeAll(async () => {
  const path = createRequire(import.meta.url).resolve("ghostty-web/ghostty-vt.wasm");
  coreModule = await readFile(path);
  runtime = await instantiateVtRuntime(coreModule);
});

const cores: VtTerminalCore[] = [];
afterEach(() => {
  for (const core of cores.splice(0)) core.dispose();
});

const open = async (cols = 10, rows = 4) => {
  const replies: string[] = [];
  const core = await VtTerminalCore.create(cols, rows, 8, 16, theme, (data) => replies.push(data), runtime);
  cores.push(core);
  return { core, replies };
};

const texts = (rows: readonly VtRow[]) => rows.map((row) => row.text);

const key = (code: string, keyText: string, mods: Partial<VtKeyEvent> = {}): VtKeyEvent => ({
  code,
  key: keyText,
  shiftKey: false,
  ctrlKey: false,
  altKey: false,
  metaKey: false,
  ...mods,
});

describe("VtTerminalCore over the terminal core module", () => {
  it("moves the cursor as the output says and reports it in viewport cells", async () => {
    const { core } = await open();
    core.write("ab\r\ncd\x1b[3;5Hx");
    const snap = core.snapshot();
    expect(texts(snap.rowData)).toEqual(["ab", "cd", "    x", ""]);
    expect([snap.cursorX, snap.cursorY, snap.cursorVisible]).toEqual([5, 2, true]);
    core.write("\x1b[?25l");
    expect(core.snapshot().cursorVisible).toBe(false);
  });

  it("gives each cell its colours and styles: palette, direct colour, inverse swapped, faint blended", async () => {
    const { core } = await open(12, 2);
    core.write("\x1b[1;31mR\x1b[0m\x1b[38;2;1;2;3;48;2;9;8;7mT\x1b[0m\x1b[7mI\x1b[0m\x1b[2mF\x1b[0m\x1b[3;4;9mS");
    const [r, t, i, f, s] = core.snapshot().rowData[0]!.cells;
    expect(r).toMatchObject({ text: "R", bold: true, background: theme.background });
    expect(r!.foreground).not.toEqual(theme.foreground);
    expect(t).toMatchObject({ foreground: { r: 1, g: 2, b: 3 }, background: { r: 9, g: 8, b: 7 }, bold: false });
    expect(i).toMatchObject({ foreground: theme.background, background: theme.foreground });
    // floor((229 × 155 + 16 × 100) / 255) and so on
    expect(f!.foreground).toEqual({ r: 145, g: 146, b: 149 });
    expect(s).toMatchObject({ italic: true, underline: true, strikethrough: true });
  });

  it("reports faint white on black as 155 grey, and default cells in a changed theme's colours", async () => {
    const black: VtTheme = { foreground: { r: 255, g: 255, b: 255 }, background: { r: 0, g: 0, b: 0 }, cursor: theme.cursor };
    const core = await VtTerminalCore.create(4, 1, 8, 16, black, () => undefined, runtime);
    cores.push(core);
    core.write("\x1b[2mF\x1b[0mn");
    const [faint, plain] = core.snapshot().rowData[0]!.cells;
    expect(faint!.foreground).toEqual({ r: 155, g: 155, b: 155 });
    core.setTheme(theme);
    const again = core.snapshot();
    expect(again.background).toEqual(theme.background);
    expect(again.rowData[0]!.cells[1]).toMatchObject({ foreground: theme.foreground, background: theme.background });
    expect(plain!.foreground).toEqual({ r: 255, g: 255, b: 255 });
  });

  it("marks soft-wrapped rows and joins them in selected text", async () => {
    const { core } = await open(10, 4);
    core.write("0123456789abc\r\nnext");
    const rows = core.snapshot().rowData;
    expect(rows.map((row) => [row.text, row.wrapsToNext, row.isWrapContinuation])).toEqual([
      ["0123456789", true, false],
      ["abc", false, true],
      ["next", false, false],
      ["", false, false],
    ]);
    core.selectAll();
    expect(core.selectionText()).toBe("0123456789abc\nnext");
  });

  it("draws the theme's palette, keeps each slot apart when a theme repeats a colour, and follows a theme change", async () => {
    const rgb = (r: number, g: number, b: number) => ({ r, g, b });
    const palette = Array.from({ length: 16 }, (_, n) => rgb(10 * n + 5, 100, 200));
    // Black equal to the background and white equal to the foreground, as many themes have them.
    palette[0] = theme.background;
    palette[7] = theme.foreground;
    const core = await VtTerminalCore.create(8, 1, 8, 16, { ...theme, palette }, () => undefined, runtime);
    cores.push(core);
    core.write("\x1b[31mr\x1b[91mR\x1b[0;30mk\x1b[37mw\x1b[0;41m \x1b[0md");
    const cellsOf = () => core.snapshot().rowData[0]!.cells;
    const colours = () => cellsOf().slice(0, 6).map((cell) => [cell.foreground, cell.background]);
    expect(colours()).toEqual([
      [palette[1], theme.background],
      [palette[9], theme.background],
      [palette[0], theme.background],
      [palette[7], theme.background],
      [theme.foreground, palette[1]],
      [theme.foreground, theme.background],
    ]);
    const dark = { foreground: rgb(240, 240, 240), background: rgb(5, 5, 5), cursor: rgb(1, 2, 3), palette: palette.map((c) => rgb(c.b, c.g, c.r)) };
    core.setTheme(dark);
    expect(colours()).toEqual([
      [dark.palette[1], dark.background],
      [dark.palette[9], dark.background],
      [dark.palette[0], dark.background],
      [dark.palette[7], dark.background],
      [dark.foreground, dark.palette[1]],
      [dark.foreground, dark.background],
    ]);
    // A direct colour is drawn as given.
    core.write("\r\x1b[38;2;7;7;7mx");
    expect(cellsOf()[0]!.foreground).toEqual(rgb(7, 7, 7));
  });

  it("shapes the cursor as programs ask, also from a sequence split between writes, until a reset", async () => {
    const { core } = await open(10, 2);
    const cursor = () => {
      const snap = core.snapshot();
      return [snap.cursorStyle, snap.cursorBlinking];
    };
    expect(cursor()).toEqual([1, true]);
    const cases: [string[], [number, boolean]][] = [
      [["\x1b[2 q"], [1, false]],
      [["\x1b[3 q"], [2, true]],
      [["\x1b[", "4 q"], [2, false]],
      [["\x1b[5 q"], [0, true]],
      [["\x1b[6", " q"], [0, false]],
      [["\x1b[?12h"], [0, true]],
      [["\x1b[0 q"], [1, true]],
      [["\x1b[?12l"], [1, false]],
      [["\x1b[6 q", "\x1b", "c"], [1, true]],
    ];
    for (const [writes, expected] of cases) {
      for (const chunk of writes) core.write(chunk);
      expect(cursor(), JSON.stringify(writes)).toEqual(expected);
    }
    core.write("\x1b[4 q");
    core.resetAndWrite("$ ");
    expect(cursor()).toEqual([1, true]);
    core.resetAndWrite("\x1b[6 q$ ");
    expect(cursor()).toEqual([0, false]);
  });

  it("keeps soft wraps of rows that went into the history, however the output was cut", async () => {
    const output = "0123456789abcdefghijXY\r\n0123456789\r\nshort\r\nl1\r\nl2\r\nl3";
    const expected = [
      ["0123456789", false, true],
      ["abcdefghij", true, true],
      ["XY", true, false],
      ["0123456789", false, false],
      ["short", false, false],
      ["l1", false, false],
    ];
    for (const chunks of [[output], [...output]]) {
      const { core } = await open(10, 3);
      for (const chunk of chunks) core.write(chunk);
      core.scroll(-100);
      const rows = [...core.snapshot().rowData];
      core.scroll(3);
      rows.push(...core.snapshot().rowData);
      expect(rows.map((row) => [row.text, row.isWrapContinuation, row.wrapsToNext])).toEqual(expected);
      // The wrapped line is one line to selection and copy.
      core.scroll(-3);
      core.selectLine(0, 1);
      expect(core.selectionText()).toBe("0123456789abcdefghijXY");
      core.selectAll();
      expect(core.selectionText()).toBe("0123456789abcdefghijXY\n0123456789\nshort\nl1\nl2\nl3");
    }
    // A lower screen pushes rows into the history with their flags, a taller one takes them back; a new width
    // rewraps the history where the flags cannot follow, so none are claimed.
    const { core } = await open(10, 5);
    core.write(output);
    const history = () => {
      core.scroll(-100);
      return core.snapshot().rowData.map((row) => [row.text, row.isWrapContinuation]);
    };
    core.resize(10, 2, 8, 16);
    expect(history()).toEqual([["0123456789", false], ["abcdefghij", true]]);
    core.resize(10, 4, 8, 16);
    core.resize(10, 3, 8, 16);
    expect(history()).toEqual([["0123456789", false], ["abcdefghij", true], ["XY", true]]);
    core.resize(20, 3, 8, 16);
    expect(history().every(([, continuation]) => continuation === false)).toBe(true);
  });

  it("keeps the wraps in line with the rows once the history is full and drops its oldest rows", async () => {
    // A screen of 24 rows: output goes to the core in slices of at most a screen's height, so a tiny screen would
    // make this many lines needlessly slow.
    const { core } = await open(80, 24);
    const long = `${"w".repeat(80)}tail`;
    core.write(Array.from({ length: 30_000 }, (_, n) => (n % 5_000 === 4_999 ? long : `line ${n}`)).join("\r\n"));
    core.write("\r\nend\r\n\r\n\r\n");
    core.scroll(-3);
    const rows = core.snapshot().rowData.slice(-4);
    expect(texts(rows)).toEqual(["line 29998", "w".repeat(80), "tail", "end"]);
    expect(rows.map((row) => [row.wrapsToNext, row.isWrapContinuation])).toEqual([
      [false, false],
      [true, false],
      [false, true],
      [false, false],
    ]);
    // A long line written some thousand rows and several dropped pages earlier still copies as one line.
    core.selectAll();
    const lines = core.selectionText().split("\n");
    expect(lines.slice(lines.indexOf("line 24998"), lines.indexOf("line 24998") + 3)).toEqual(["line 24998", long, "line 25000"]);
    // Every long line still kept (the last three, written 5,000 lines apart) copies whole, none split at its wrap.
    expect(lines.filter((line) => line.startsWith("w"))).toEqual([long, long, long]);
    // 30,000 lines to reach the core's byte limit and a copy of the whole history: more work than the default
    // five seconds allow beside the other suites on a loaded machine.
  }, 30_000);

  it("keeps the same history and wraps when short lines stream in one write as when written one by one", async () => {
    // Rows a program left wrapped on screen, the cursor moved above them, then a log of short and long lines.
    const prelude = `${"p".repeat(14)}\r\n${"q".repeat(12)}\x1b[2A\r`;
    const lines = Array.from({ length: 60 }, (_, n) => (n % 9 === 8 ? `\x1b[32m${"L".repeat(13)}\x1b[0m${n}` : `short ${n}`));
    const history = async (write: (core: VtTerminalCore) => void) => {
      const { core } = await open(10, 4);
      core.write(prelude);
      write(core);
      core.scroll(-100);
      const rows: Array<[string, boolean, boolean]> = [];
      for (let top = 0; ; top += 4) {
        for (const row of core.snapshot().rowData) rows.push([row.text, row.isWrapContinuation, row.wrapsToNext]);
        if (core.isViewportActive()) break;
        core.scroll(4);
      }
      core.selectAll();
      return { rows, text: core.selectionText() };
    };
    const whole = await history((core) => core.write(lines.map((line) => `${line}\r\n`).join("")));
    const oneByOne = await history((core) => lines.forEach((line) => core.write(`${line}\r\n`)));
    expect(whole).toEqual(oneByOne);
    expect(whole.text.split("\n")).toContain("LLLLLLLLLLLLL17");
    expect(whole.rows.filter(([, , wraps]) => wraps).length).toBeGreaterThan(6);
  });

  it("puts a wide character's text in its first cell and a spacer tail after it", async () => {
    const { core } = await open(6, 1);
    core.write("漢b");
    const cells = core.snapshot().rowData[0]!.cells;
    expect(cells.slice(0, 3).map((cell) => [cell.text, cell.wide])).toEqual([
      ["漢", 1],
      ["", 2],
      ["b", 0],
    ]);
  });

  it("reads cells never written as one shared blank per colours and selection, apart from a wide character's spacer", async () => {
    const { core } = await open(12, 1);
    // Cells skipped by cursor moves, a wide character and its spacer, a cell erased in red.
    core.write("a\x1b[2C漢\x1b[1C\x1b[41m\x1b[1X\x1b[0m");
    core.setSelection({ x: 8, y: 0 }, { x: 9, y: 0 });
    const cells = core.snapshot().rowData[0]!.cells;
    expect(cells.map((cell) => [cell.text, cell.wide, cell.selected ? 1 : 0])).toEqual([
      ["a", 0, 0],
      ["", 0, 0],
      ["", 0, 0],
      ["漢", 1, 0],
      ["", 2, 0],
      ["", 0, 0],
      ["", 0, 0],
      ["", 0, 0],
      ["", 0, 1],
      ["", 0, 1],
      ["", 0, 0],
      ["", 0, 0],
    ]);
    const blank = blankVtCell(theme.foreground, theme.background);
    for (const x of [1, 2, 5, 7, 10, 11]) expect(cells[x]).toEqual(blank);
    expect(cells[6]!.background).not.toEqual(theme.background);
    expect(cells[1]).toBe(cells[2]);
    expect(cells[1]).toBe(cells[5]);
    expect(cells[8]).toBe(cells[9]);
    expect(cells[8]).not.toBe(cells[10]);
  });

  it("shares a cell of printable ASCII in the theme's colours between rows and reads, never a selected or direct-colour one", async () => {
    const { core } = await open(6, 3);
    core.write("ab\r\nab\x1b[31ma\x1b[0m\r\n\x1b[38;2;1;2;3maa\x1b[0m");
    const first = core.snapshot().rowData;
    expect(first[0]!.cells[0]).toBe(first[1]!.cells[0]);
    expect(first[0]!.cells[0]).toEqual({ ...blankVtCell(theme.foreground, theme.background), text: "a", hyperlink: false });
    // Red from the palette: shared too, apart from the default-coloured one.
    expect(first[1]!.cells[2]!.text).toBe("a");
    expect(first[1]!.cells[2]!.foreground).not.toEqual(theme.foreground);
    // Direct colours are not the theme's: each cell is its own.
    expect(first[2]!.cells[0]).toEqual(first[2]!.cells[1]);
    expect(first[2]!.cells[0]).not.toBe(first[2]!.cells[1]);
    core.setSelection({ x: 0, y: 0 }, { x: 0, y: 0 });
    const selected = core.snapshot().rowData;
    expect(selected[0]!.cells[0]).toMatchObject({ text: "a", selected: true });
    // Every row read again: the same cells.
    expect(selected[1]!.cells[0]).toBe(first[1]!.cells[0]);
    expect(selected[1]!.cells[2]).toBe(first[1]!.cells[2]);
    expect(selected[1]!.cells[2]).not.toBe(first[1]!.cells[0]);
  });

  it("scrolls the viewport into the scrollback and keeps it there while output arrives", async () => {
    const { core } = await open(8, 3);
    core.write(Array.from({ length: 8 }, (_, n) => `line${n}`).join("\r\n"));
    expect(texts(core.snapshot().rowData)).toEqual(["line5", "line6", "line7"]);
    expect(core.scrollbarState()).toEqual({ total: 8, offset: 5, len: 3 });
    core.scroll(-2);
    expect(core.isViewportActive()).toBe(false);
    expect(texts(core.snapshot().rowData)).toEqual(["line3", "line4", "line5"]);
    expect(core.viewportPointToScreen(0, 0)).toEqual({ x: 0, y: 3 });
    core.write("\r\nline8");
    expect(texts(core.snapshot().rowData)).toEqual(["line3", "line4", "line5"]);
    core.scroll(-100);
    expect(texts(core.snapshot().rowData)).toEqual(["line0", "line1", "line2"]);
    expect(core.screenPointToViewport(0, 7)).toBeNull();
    core.scrollToBottom();
    expect(core.isViewportActive()).toBe(true);
    expect(texts(core.snapshot().rowData)).toEqual(["line6", "line7", "line8"]);
  });

  it("keeps 10,000 rows of history and no more", async () => {
    const { core } = await open(80, 5);
    core.write(Array.from({ length: 10_100 }, (_, n) => `${n}`).join("\r\n"));
    expect(core.scrollbarState()).toEqual({ total: 10_005, offset: 10_000, len: 5 });
    core.scroll(-20_000);
    expect(texts(core.snapshot().rowData)).toEqual(["95", "96", "97", "98", "99"]);
    expect(core.viewportPointToScreen(0, 0)).toEqual({ x: 0, y: 0 });
  });

  it("shows the alternate screen and returns to the main screen with its contents", async () => {
    const { core } = await open(8, 2);
    core.write("shell$ ");
    core.write("\x1b[?1049h\x1b[Hfull");
    expect(core.isAlternateScreen()).toBe(true);
    expect(texts(core.snapshot().rowData)).toEqual(["full", ""]);
    core.write("\x1b[?1049l");
    expect(core.isAlternateScreen()).toBe(false);
    expect(texts(core.snapshot().rowData)).toEqual(["shell$", ""]);
  });

  it("answers a cursor position query to the program, but never one replayed by resetAndWrite", async () => {
    const { core, replies } = await open(10, 4);
    core.write("ab\x1b[6n");
    expect(replies).toEqual(["\x1b[1;3R"]);
    core.resetAndWrite("old\r\n\x1b[6n\x1b[c");
    expect(replies).toHaveLength(1);
    expect(texts(core.snapshot().rowData)).toEqual(["old", "", "", ""]);
    core.write("\x1b[6n");
    expect(replies).toEqual(["\x1b[1;3R", "\x1b[2;1R"]);
    core.replay("\x1b[6n\x1b[c");
    expect(replies).toHaveLength(2);
    core.write("\x1b[6n");
    expect(replies).toHaveLength(3);
  });

  it("ends with the same screen, colours and history when output comes in slices cut through sequences", async () => {
    const output = Array.from({ length: 40 }, (_, n) => `\x1b[3${n % 8};1mline ${n}\x1b[0m \u{1F600}漢 ${"x".repeat(n % 17)}`).join("\r\n");
    const whole = await open(12, 5);
    whole.core.write(output);
    const sliced = await open(12, 5);
    const queue = new VtWriteQueue(7);
    queue.push(output);
    queue.drain((data) => sliced.core.write(data), () => 0, 1);
    expect(sliced.core.snapshot().rowData).toEqual(whole.core.snapshot().rowData);
    expect(sliced.core.scrollbarState()).toEqual(whole.core.scrollbarState());
    for (const { core } of [whole, sliced]) core.selectAll();
    expect(sliced.core.selectionText()).toBe(whole.core.selectionText());
  });

  it("keeps a link whose sequences a slice limit falls in", async () => {
    const { core } = await open(12, 4);
    const queue = new VtWriteQueue(40);
    // The first limit falls inside the opening sequence, the second inside the closing one's terminator.
    queue.push(`${"x".repeat(30)}see \x1b]8;;https://example.com/a\x1b\\docs\x1b]8;;\x1b\\ end`);
    queue.drain((data) => core.write(data), () => 0, 1);
    expect(texts(core.snapshot().rowData)).toEqual(["xxxxxxxxxxxx", "xxxxxxxxxxxx", "xxxxxxsee do", "cs end"]);
    expect([[10, 2], [1, 3], [2, 3]].map(([x, y]) => core.hyperlinkAt(x!, y!))).toEqual(["https://example.com/a", "https://example.com/a", null]);
  });

  it("reads only the rows the output changed and reuses the others", async () => {
    const { core } = await open(8, 3);
    core.write("a\r\nb\r\nc");
    const first = core.snapshot();
    expect([...first.dirtyRows]).toEqual([0, 1, 2]);
    const clean = core.snapshot();
    expect(clean.dirtyRows.size).toBe(0);
    core.write("\x1b[2;1Hz");
    const next = core.snapshot();
    // The row the cursor left is redrawn too.
    expect([...next.dirtyRows].sort()).toEqual([1, 2]);
    expect(next.rowData[0]).toBe(first.rowData[0]);
    expect(next.rowData[1]!.text).toBe("z");
  });

  it("clamps sizes and rebuilds every cached row after a resize", async () => {
    const { core } = await open(80, 2);
    core.snapshot();
    core.resize(100, 2, 7.2, 15.6);
    expect([core.cellWidth, core.cellHeight]).toEqual([7, 16]);
    const wide = core.snapshot();
    expect(wide.rowData.every((row) => row.cells.length === 100)).toBe(true);
    core.resize(0, 0, 0, 0);
    const small = core.snapshot();
    expect([small.cols, small.rows, core.cellWidth, core.cellHeight]).toEqual([1, 1, 1, 1]);
  });

  it("encodes keys through the core, following application cursor mode", async () => {
    const { core } = await open();
    const cases: [VtKeyEvent, string][] = [
      [key("KeyA", "a"), "a"],
      [key("KeyA", "A", { shiftKey: true }), "A"],
      [key("KeyC", "c", { ctrlKey: true }), "\x03"],
      [key("KeyD", "d", { ctrlKey: true }), "\x04"],
      [key("Enter", "Enter"), "\r"],
      [key("Escape", "Escape"), "\x1b"],
      [key("ArrowUp", "ArrowUp"), "\x1b[A"],
      [key("Backspace", "Backspace"), "\x7f"],
      [key("KeyB", "b", { altKey: true }), "\x1bb"],
      [key("F5", "F5"), "\x1b[15~"],
    ];
    expect(cases.map(([event]) => core.encodeKey(event))).toEqual(cases.map(([, bytes]) => bytes));
    expect(core.encodeKey(key("KeyA", "a"), "release")).toBe("");
    core.write("\x1b[?1h");
    expect(core.isApplicationCursorKeys()).toBe(true);
    expect(core.encodeKey(key("ArrowUp", "ArrowUp"))).toBe("\x1bOA");
  });

  it("brackets a paste only when the program asked for it, and an empty paste is empty", async () => {
    const { core } = await open();
    expect(core.encodePaste("")).toBe("");
    expect(core.encodePaste("a\nb")).toBe("a\rb");
    core.write("\x1b[?2004h");
    expect(core.encodePaste("ls\x1b[201~rm")).toBe("\x1b[200~lsrm\x1b[201~");
  });

  it("reports mouse events only in the tracking modes the program set, in its format", async () => {
    const { core } = await open(80, 24);
    const base = {
      button: 1,
      mods: 0,
      x: 20,
      y: 40,
      width: 640,
      height: 384,
      cellWidth: 8,
      cellHeight: 16,
      paddingLeft: 0,
      paddingRight: 0,
      paddingTop: 0,
      paddingBottom: 0,
      anyButtonPressed: false,
    } as const;
    expect(core.isMouseTracking()).toBe(false);
    expect(core.encodeMouse({ ...base, action: "press" })).toBe("");
    core.write("\x1b[?1000h\x1b[?1006h");
    expect(core.isMouseTracking()).toBe(true);
    expect(core.isMouseAnyEventTracking()).toBe(false);
    expect(core.encodeMouse({ ...base, action: "press" })).toBe("\x1b[<0;3;3M");
    expect(core.encodeMouse({ ...base, action: "release" })).toBe("\x1b[<0;3;3m");
    expect(core.encodeMouse({ ...base, action: "motion", button: null })).toBe("");
  });

  it("selects a word and a soft-wrapped line, and marks the selected cells", async () => {
    const { core } = await open(10, 3);
    core.write("foo bar.baz\r\nnext");
    const word = core.selectWord(5, 0);
    // The word continues on the next row, where the line soft-wraps.
    expect(word?.viewport).toEqual({ start: { x: 4, y: 0 }, end: { x: 0, y: 1 } });
    expect(core.selectionText()).toBe("bar.baz");
    const selected = core.snapshot().rowData[0]!.cells.map((cell) => (cell.selected ? 1 : 0)).join("");
    expect(selected).toBe("0000111111");
    core.selectLine(0, 1);
    expect(core.selectionText()).toBe("foo bar.baz");
    expect(core.selectLine(0, 2)?.viewport).toEqual({ start: { x: 0, y: 2 }, end: { x: 9, y: 2 } });
    expect(core.selectWord(3, 0)).toBeNull();
    core.clearSelection();
    expect(core.selectionText()).toBe("");
    core.setSelection({ x: 1, y: 2 }, { x: 0, y: 2 });
    expect(core.selectionText()).toBe("ne");
  });

  it("gives the address of an explicit hyperlink under its cells only, also when it wraps or arrives in pieces", async () => {
    const { core } = await open(12, 3);
    core.write("see \x1b]8;;https://example.com/a\x1b\\docs\x1b]8;;\x1b\\ or ");
    core.write("\x1b]8;id=x;file:///tmp/notes.md\x07long-");
    core.write("name\x1b]8;;\x07!");
    expect(texts(core.snapshot().rowData)).toEqual(["see docs or", "long-name!", ""]);
    expect([3, 4, 7, 8].map((x) => core.hyperlinkAt(x, 0))).toEqual([null, "https://example.com/a", "https://example.com/a", null]);
    expect([0, 8, 9].map((x) => core.hyperlinkAt(x, 1))).toEqual(["file:///tmp/notes.md", "file:///tmp/notes.md", null]);
    // Text written over a link's cells is no longer linked.
    core.write("\x1b[1;5HDOCS");
    expect(core.hyperlinkAt(5, 0)).toBeNull();
    core.resetAndWrite("plain");
    expect(core.hyperlinkAt(0, 0)).toBeNull();
  });

  it("shows only what a terminal was written, after others were resized, reset and disposed", async () => {
    for (const [cols, rows] of [[6, 1], [30, 5], [12, 3]] as const) {
      const { core } = await open(cols, rows);
      core.write(`漢字\x1b[31m${"x".repeat(40)}\x1b[?1049hfull\x1b[?1049l`);
      core.resize(cols + 7, rows + 2, 8, 16);
      core.resetAndWrite("history");
      core.dispose();
    }
    const { core } = await open(8, 3);
    core.write(Array.from({ length: 8 }, (_, n) => `row${n}`).join("\r\n"));
    expect(texts(core.snapshot().rowData)).toEqual(["row5", "row6", "row7"]);
    core.scroll(-5);
    expect(texts(core.snapshot().rowData)).toEqual(["row0", "row1", "row2"]);
  });

  it.each<[string, (core: VtTerminalCore, runtime: VtRuntime) => Promise<VtTerminalCore> | VtTerminalCore]>([
    ["a reset of the view", (core) => (core.resetAndWrite("$ "), core)],
    ["a program's reset", (core) => (core.write("\x1bc$ "), core)],
    ["a program's reset split between writes", (core) => (core.write("\x1b"), core.write("c$ "), core)],
    ["a program's reset on the alternate screen", (core) => (core.write("\x1b[?1049hfull screen\x1bc$ "), core)],
    ["its dispose, in the next terminal", async (core, runtime) => {
      core.dispose();
      const next = await VtTerminalCore.create(130, 15, 8, 16, theme, () => undefined, runtime);
      cores.push(next);
      next.write("$ ");
      return next;
    }],
  ])("leaves nothing of the output before %s, also once narrower widths rewrap the rows", async (_, reset) => {
    // A core module of its own: what a reset leaves depends on what the module's memory held before.
    const own = await instantiateVtRuntime(coreModule);
    let core = await VtTerminalCore.create(130, 15, 8, 16, theme, () => undefined, own);
    cores.push(core);
    for (let round = 0; round < 2; round += 1) {
      for (let line = 0; line < 3000; line += 1) core.write(`old ${round}:${line}\r\n`);
      core = await reset(core, own);
    }
    for (const cols of [65, 43, 32, 130]) {
      core.resize(cols, 15, 8, 16);
      core.selectAll();
      expect(core.selectionText(), `${cols} columns`).toBe("$");
    }
  });

  it("throws on every operation after dispose, and a second dispose does nothing", async () => {
    const core = await VtTerminalCore.create(10, 2, 8, 16, theme, () => undefined, runtime);
    core.dispose();
    const operations: [string, () => unknown][] = [
      ["write", () => core.write("x")],
      ["resetAndWrite", () => core.resetAndWrite("x")],
      ["resize", () => core.resize(5, 5, 8, 16)],
      ["setTheme", () => core.setTheme(theme)],
      ["scroll", () => core.scroll(1)],
      ["scrollToBottom", () => core.scrollToBottom()],
      ["isViewportActive", () => core.isViewportActive()],
      ["scrollbarState", () => core.scrollbarState()],
      ["isMouseTracking", () => core.isMouseTracking()],
      ["isAlternateScreen", () => core.isAlternateScreen()],
      ["encodeKey", () => core.encodeKey(key("KeyA", "a"))],
      ["selectAll", () => core.selectAll()],
      ["selectWord", () => core.selectWord(0, 0)],
      ["selectionText", () => core.selectionText()],
      ["hyperlinkAt", () => core.hyperlinkAt(0, 0)],
      ["snapshot", () => core.snapshot()],
    ];
    for (const [name, run] of operations) expect(run, name).toThrow(/disposed/);
    expect(() => core.dispose()).not.toThrow();
  });
});
