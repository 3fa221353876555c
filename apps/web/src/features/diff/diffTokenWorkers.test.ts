import { getFiletypeFromFileName, getSharedHighlighter, renderDiffWithHighlighter, resolveLanguages, resolveThemes, type FileDiffMetadata } from "@pierre/diffs";
import { afterEach, describe, expect, it, vi } from "vitest";
import { getRenderablePatch } from "../../lib/diffRendering.ts";
import { foregroundTokenStyle, lineTokenRuns, packedLineCount, packedLineTokenRuns, type HastNode, type PackedLines } from "./diffTokenRuns.logic.ts";
import { DiffTokenPool, tokenRenderOptions, type DiffTokenPoolOptions, type HighlightedFile, type TokenWorker } from "./diffTokenWorkers.ts";
import { DIFF_THEMES, registerDiffThemes } from "./diffWorkerPoolOptions.ts";

// A small grammar: what is checked is how runs are packed, not a language, and each highlighter here starts cold.
const PATCH = [
  "diff --git a/src/app.css b/src/app.css",
  "--- a/src/app.css",
  "+++ b/src/app.css",
  "@@ -1,7 +1,8 @@",
  " /* the app's frame: a column that fills the window */",
  "-.app { display: block; }",
  "+.app > .frame:hover { display: flex; margin: 0 8px; color: #1f2937 !important; }",
  " .title {",
  "-  font-size: 12px;",
  "+  font: 600 14px/1.4 \"Inter\", sans-serif;",
  " ",
  " \tpadding: 4px;",
  "+  transition: opacity 150ms ease-in;",
  " }",
].join("\n");
// A new file, long enough for a window of lines from its middle, with a comment opened above the window
const NEW_FILE = [
  "diff --git a/src/theme.css b/src/theme.css",
  "new file mode 100644",
  "--- /dev/null",
  "+++ b/src/theme.css",
  "@@ -0,0 +1,24 @@",
  ...Array.from({ length: 24 }, (_, line) => (line === 8 ? "+/* the panel's rows," : line === 9 ? "+   tinted by their change */" : `+.row-${line} > .cell:hover { margin: ${line}px 2px; color: #${(line * 4099).toString(16).padStart(6, "0").slice(-6)}; }`)),
].join("\n");
const patchFiles = (patch: string, scope: string) => {
  const parsed = getRenderablePatch(patch, scope);
  if (parsed?.kind !== "files") throw new Error("the patch did not parse");
  return parsed.files;
};

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("the library's highlighting worker, read packed", () => {
  it("gives every line the runs its tree gives, through the pool", async () => {
    registerDiffThemes();
    const themes = await resolveThemes([DIFF_THEMES.light, DIFF_THEMES.dark]);
    // the library's worker program, run here on a stand-in of a worker's global scope
    const inside: Array<(event: { data: unknown }) => void> = [];
    const outside: Array<(event: MessageEvent) => void> = [];
    vi.stubGlobal("self", { addEventListener: (type: string, listener: (event: { data: unknown }) => void) => type === "message" && inside.push(listener) });
    vi.stubGlobal("postMessage", (message: unknown) => {
      for (const listener of outside) listener({ data: message } as MessageEvent);
    });
    await import("@pierre/diffs/worker/worker.js");
    const worker: TokenWorker = {
      postMessage: (message) => setTimeout(() => inside.forEach((listener) => listener({ data: structuredClone(message) }))),
      addEventListener: (type: string, listener: (event: never) => void) => void (type === "message" && outside.push(listener as (event: MessageEvent) => void)),
      terminate: () => undefined,
    };
    const pool = new DiffTokenPool({ size: 1, theme: "ravuvi-light", createWorker: () => worker, resolveThemes: async () => themes, resolveLanguages: (languages) => resolveLanguages(languages as never), languageOf: getFiletypeFromFileName, cacheBytes: 1 << 24, startLimitMs: 10_000 });
    const [fileDiff] = patchFiles(PATCH, "packed-test");
    const packed = await pool.highlight(fileDiff!);

    // the same file highlighted here into trees, as the library's pool hands them to views
    const highlighter = await getSharedHighlighter({ themes: [DIFF_THEMES.light, DIFF_THEMES.dark], langs: ["css"], preferredHighlighter: "shiki-js" });
    const expectSameRuns = (packed: HighlightedFile, theme: string) => {
      const trees = renderDiffWithHighlighter(fileDiff!, highlighter, tokenRenderOptions(theme));
      const plain = foregroundTokenStyle(packed.themeStyles);
      expect(packed.theme).toBe(theme);
      expect(packed.themeStyles).toBe(trees.themeStyles);
      for (const [lines, hast] of [[packed.deletionLines, trees.code.deletionLines], [packed.additionLines, trees.code.additionLines]] as const) {
        expect(packedLineCount(lines)).toBe(hast.length);
        hast.forEach((line, index) => expect(packedLineTokenRuns(lines, index, plain)).toEqual(lineTokenRuns((line as HastNode).children, plain)));
      }
      // the tokens are coloured, and every character is kept
      expect(new Set(packedLineTokenRuns(packed.additionLines, 1, plain)!.map((run) => run.style)).size).toBeGreaterThan(2);
      expect(packedLineTokenRuns(packed.additionLines, 1, plain)!.map((run) => run.text).join("")).toBe(fileDiff!.additionLines[1]!.replace(/\n$/, ""));
      return plain;
    };
    const light = expectSameRuns(packed, "ravuvi-light");
    // the worker moved to the other theme draws the file in its colours
    pool.setTheme("ravuvi-dark");
    const dark = expectSameRuns(await pool.highlight(fileDiff!), "ravuvi-dark");
    expect(dark).not.toBe(light);

    // a window of a new file's lines, tokenised from above its comment, has each line's runs of the whole file
    const [newFile] = patchFiles(NEW_FILE, "packed-window-test");
    const whole = await pool.highlight(newFile!);
    const window = await pool.highlightLines(newFile!, { side: "additions", from: 9, to: 16, tokenizeFrom: 6 }, true);
    expect([window.theme, window.tokenizeFrom]).toEqual(["ravuvi-dark", 6]);
    for (let line = 9; line < 16; line += 1) expect(packedLineTokenRuns(window.lines, line - 6, dark)).toEqual(packedLineTokenRuns(whole.additionLines, line, dark));
    // the comment's second line is drawn as a comment, not as rules
    expect(packedLineTokenRuns(window.lines, 3, dark)).toHaveLength(1);
    expect(pool.cachedLines(newFile!, { side: "additions", from: 9, to: 16, tokenizeFrom: 6 })).toBe(window);
    // two highlighters start from nothing in this process (the worker's and the views'), seconds of work on a
    // two-core machine that also runs the native tests
  }, 20_000);
});

/** Workers that answer as the pool's script says, and what the pool sent them. */
const scripted = (answer: (worker: number, message: { type: string; id: string; diff?: FileDiffMetadata }) => "ok" | "fail" | "silent") => {
  const sent: Array<{ worker: number; message: { type: string; id: string; diff?: FileDiffMetadata; file?: { name: string; contents: string }; resolvedLanguages?: Array<{ name: string }>; renderOptions?: { theme: string } } }> = [];
  let theme = "ravuvi-light";
  let made = 0;
  const createWorker = (): TokenWorker => {
    const worker = made++;
    const listeners: Record<string, Array<(event: never) => void>> = { message: [], error: [] };
    return {
      postMessage: (message) => {
        const request = message as (typeof sent)[number]["message"];
        sent.push({ worker, message: request });
        if (request.type === "set-render-options") theme = request.renderOptions!.theme;
        const reply = answer(worker, request);
        if (reply === "silent") return;
        if (reply === "fail") return void queueMicrotask(() => listeners.error!.forEach((listener) => listener(new Event("error") as never)));
        const lines: PackedLines = { ops: new Int32Array(8), offsets: new Uint32Array(2), strings: ["div"], text: "x".repeat(100), extras: [] };
        const data =
          request.type === "diff" ? { type: "success", requestType: "diff", id: request.id, options: { theme }, result: { themeStyles: "color:#111;", code: { deletionLines: lines, additionLines: lines } } }
          : request.type === "file" ? { type: "success", requestType: "file", id: request.id, options: { theme }, result: { themeStyles: "color:#111;", code: lines } }
          : { type: "success", requestType: request.type, id: request.id };
        queueMicrotask(() => listeners.message!.forEach((listener) => listener({ data } as never)));
      },
      addEventListener: (type: string, listener: (event: never) => void) => void listeners[type]!.push(listener),
      terminate: () => undefined,
    };
  };
  return { sent, createWorker };
};
const diffOf = (name: string): FileDiffMetadata => ({ name, cacheKey: `key:${name}`, type: "change", hunks: [], splitLineCount: 0, unifiedLineCount: 0, isPartial: true, deletionLines: [], additionLines: [] }) as unknown as FileDiffMetadata;
const poolOf = (createWorker: () => TokenWorker, options: Partial<DiffTokenPoolOptions> = {}) =>
  new DiffTokenPool({ size: 2, theme: "ravuvi-light", createWorker, resolveThemes: async () => [], resolveLanguages: async (languages) => languages.map((name) => ({ name, data: [] }) as never), languageOf: (name) => (name.endsWith(".ts") ? "typescript" : name.endsWith(".py") ? "python" : "text"), cacheBytes: 1 << 20, startLimitMs: 1_000, ...options });
const diffsSent = (sent: ReturnType<typeof scripted>["sent"]) => sent.filter(({ message }) => message.type === "diff");

describe("DiffTokenPool", () => {
  it("asks for a file once while it is on its way, and not again once it is known", async () => {
    const { sent, createWorker } = scripted(() => "ok");
    const pool = poolOf(createWorker);
    const [first, second] = [pool.highlight(diffOf("a.ts")), pool.highlight(diffOf("a.ts"))];
    expect(await first).toBe(await second);
    expect(pool.cached(diffOf("a.ts"))).toBe(await first);
    await pool.highlight(diffOf("a.ts"));
    expect(diffsSent(sent)).toHaveLength(1);
  });

  it("gives a worker each language once, with the first file that needs it", async () => {
    const { sent, createWorker } = scripted(() => "ok");
    const pool = poolOf(createWorker, { size: 1 });
    await Promise.all(["a.ts", "b.ts", "c.py", "d.txt"].map((name) => pool.highlight(diffOf(name))));
    expect(diffsSent(sent).map(({ message }) => (message.resolvedLanguages ?? []).map((language) => language.name))).toEqual([["typescript"], [], ["python"], []]);
  });

  it("moves the workers to a new theme, whose files are asked for again and answered in it", async () => {
    const { sent, createWorker } = scripted(() => "ok");
    const pool = poolOf(createWorker);
    const told = vi.fn();
    pool.onThemeChange(told);
    const light = await pool.highlight(diffOf("a.ts"));
    pool.setTheme("ravuvi-dark");
    expect(told).toHaveBeenCalledTimes(1);
    expect(pool.cached(diffOf("a.ts"))).toBeUndefined();
    await Promise.resolve();
    expect(sent.filter(({ message }) => message.type === "set-render-options").map(({ worker }) => worker)).toEqual([0, 1]);
    const dark: HighlightedFile = await pool.highlight(diffOf("a.ts"));
    expect([light.theme, dark.theme]).toEqual(["ravuvi-light", "ravuvi-dark"]);
  });

  it("gives a failed worker's file to another, and rejects once every worker has failed", async () => {
    const { sent, createWorker } = scripted((worker, message) => (message.type === "diff" && worker === 0 ? "fail" : "ok"));
    const pool = poolOf(createWorker);
    await pool.highlight(diffOf("a.ts"));
    expect(diffsSent(sent).map(({ worker }) => worker)).toEqual([0, 1]);

    const broken = scripted(() => "fail");
    const none = poolOf(broken.createWorker);
    await expect(none.highlight(diffOf("a.ts"))).rejects.toThrow("failed to start");
    await expect(none.highlight(diffOf("b.ts"))).rejects.toThrow("failed to start");
  });

  it("gives up a worker that does not start in time", async () => {
    vi.useFakeTimers();
    const { sent, createWorker } = scripted((worker) => (worker === 0 ? "silent" : "ok"));
    const pool = poolOf(createWorker, { size: 2 });
    const answer = pool.highlight(diffOf("a.ts"));
    await vi.advanceTimersByTimeAsync(0);
    await answer;
    expect(diffsSent(sent).map(({ worker }) => worker)).toEqual([1]);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(pool.working).toBe(true);
  });

  it("sends a window of a file's lines as a file of its own, a window in view before the files waiting", async () => {
    const { sent, createWorker } = scripted(() => "ok");
    const pool = poolOf(createWorker, { size: 1 });
    const newFile = { ...diffOf("big.ts"), additionLines: Array.from({ length: 50 }, (_, line) => `line ${line}\n`) } as FileDiffMetadata;
    const waiting = ["a.ts", "b.ts"].map((name) => pool.highlight(diffOf(name)));
    const window = { side: "additions", from: 20, to: 30, tokenizeFrom: 15 } as const;
    const [inView, again] = [pool.highlightLines(newFile, window, true), pool.highlightLines(newFile, window, true)];
    expect(await inView).toBe(await again);
    await Promise.all(waiting);
    const jobs = sent.filter(({ message }) => message.type === "diff" || message.type === "file");
    expect(jobs.map(({ message }) => message.diff?.name ?? message.file?.name)).toEqual(["big.ts", "a.ts", "b.ts"]);
    // the lines from where tokenising starts to the window's end, and the language of the file's name
    expect(jobs[0]!.message.file!.contents).toBe(newFile.additionLines.slice(15, 30).join(""));
    expect(jobs[0]!.message.resolvedLanguages?.map((language) => language.name)).toEqual(["typescript"]);
    expect((await inView).tokenizeFrom).toBe(15);
    expect(pool.cachedLines(newFile, window)).toBe(await inView);
    expect(pool.cachedLines(newFile, { ...window, from: 30, to: 40, tokenizeFrom: 25 })).toBeUndefined();
  });

  it("keeps the most recently used files within its bytes", async () => {
    const { createWorker } = scripted(() => "ok");
    // each file's two sides of 100 characters and their arrays: about 500 bytes
    const pool = poolOf(createWorker, { cacheBytes: 1_200 });
    for (const name of ["a.ts", "b.ts"]) await pool.highlight(diffOf(name));
    expect(pool.cached(diffOf("a.ts"))).toBeDefined();
    await pool.highlight(diffOf("c.ts"));
    expect(["a.ts", "b.ts", "c.ts"].map((name) => pool.cached(diffOf(name)) !== undefined)).toEqual([true, false, true]);
  });
});
