// Highlighting for the diff panel's own rows: the view library's highlighting worker (the same program, grammars,
// themes and options as its pool, so the same tokens), asked for one file at a time, its answers kept as they come.
// The worker sends a file's lines packed (a few typed arrays, moved rather than copied, and one string of text); the
// library's pool unpacks them into a lazy getter per line and keeps up to 240 such files, which the page's collector
// then walks again and again. Kept packed here, in a cache bounded by bytes, a file's tokens cost the main thread
// nothing when they land, and each line's runs are read out of the arrays when the line is first drawn.
import type { FileDiffMetadata } from "@pierre/diffs";
import type { ResolvedLanguage, WorkerRenderingOptions } from "@pierre/diffs/worker";
import type { DiffThemeName } from "../../lib/syntaxThemes.ts";
import type { PackedLines } from "./diffTokenRuns.logic.ts";

/** A file's highlighted lines in one theme, as the worker sent them. */
export interface HighlightedFile {
  readonly theme: string;
  /** The theme's own styles (colours, change colours) as the highlighter gives them. */
  readonly themeStyles: string;
  readonly deletionLines: PackedLines;
  readonly additionLines: PackedLines;
}

/**
 * Some lines of one side of a file, highlighted as a file of their own: `lines` holds the file's lines from
 * `tokenizeFrom` on (those above the lines asked for only set the grammar's state), up to the last asked for.
 */
export interface HighlightedLines {
  readonly theme: string;
  readonly themeStyles: string;
  readonly tokenizeFrom: number;
  readonly lines: PackedLines;
}

/** Lines of one side of a file to highlight alone: `from` to `to` (past the last), tokenised from `tokenizeFrom`. */
export interface LineWindow {
  readonly side: "deletions" | "additions";
  readonly from: number;
  readonly to: number;
  readonly tokenizeFrom: number;
}

/** The part of a worker the pool uses. */
export interface TokenWorker {
  postMessage(message: unknown, transfer?: Transferable[]): void;
  addEventListener(type: "message", listener: (event: MessageEvent) => void): void;
  addEventListener(type: "error", listener: (event: Event) => void): void;
  terminate(): void;
}

export interface DiffTokenPoolOptions {
  readonly size: number;
  readonly theme: DiffThemeName;
  readonly createWorker: () => TokenWorker;
  /** Both code themes, resolved for the worker. */
  readonly resolveThemes: () => Promise<unknown[]>;
  readonly resolveLanguages: (languages: string[]) => Promise<ResolvedLanguage[]>;
  /** The language of a file's name ("text" for none). */
  readonly languageOf: (name: string) => string;
  /** The cache's bound: the bytes its files' arrays and text take. */
  readonly cacheBytes: number;
  /** How long a worker may take to start before it is given up. */
  readonly startLimitMs: number;
  /** Runs the workers' start after the page has drawn what it is drawing (their making held up a first paint). */
  readonly afterPaint?: ((start: () => void) => void) | undefined;
}

/** The highlighter settings of the panel's diffs (those of the library's pool, `diffWorkerPoolOptions`). */
export const tokenRenderOptions = (theme: string): WorkerRenderingOptions => ({
  theme: theme as WorkerRenderingOptions["theme"],
  useTokenTransformer: true,
  tokenizeMaxLineLength: 1000,
  lineDiffType: "none",
  maxLineDiffLength: 1000,
});

/** The languages a file's two sides are highlighted in, as the worker will ask for them (plain text needs none). */
export const fileLanguages = (fileDiff: Pick<FileDiffMetadata, "name" | "prevName" | "lang">, languageOf: (name: string) => string): string[] => {
  const languages = new Set([fileDiff.lang ?? languageOf(fileDiff.name), fileDiff.lang ?? languageOf(fileDiff.prevName ?? "-")]);
  languages.delete("text");
  return [...languages];
};

const packedBytes = (lines: PackedLines) => lines.ops.byteLength + lines.offsets.byteLength + 2 * lines.text.length + lines.strings.reduce((sum, text) => sum + 2 * text.length + 16, 0);

/** What a file's packed lines take in memory, roughly: their arrays and their text and names as two-byte strings. */
export const highlightedFileBytes = (file: HighlightedFile): number => packedBytes(file.deletionLines) + packedBytes(file.additionLines) + 2 * file.themeStyles.length;

const isPacked = (lines: unknown): lines is PackedLines =>
  typeof lines === "object" && lines !== null && (lines as PackedLines).ops instanceof Int32Array && (lines as PackedLines).offsets instanceof Uint32Array && typeof (lines as PackedLines).text === "string";

type Answer = HighlightedFile | HighlightedLines;

interface Job {
  readonly key: string | undefined;
  readonly fileDiff: FileDiffMetadata;
  /** Lines of one side to highlight alone; none: the whole file as a diff. */
  readonly window: LineWindow | null;
  readonly resolve: (answer: Answer) => void;
  readonly reject: (error: Error) => void;
  readonly promise: Promise<Answer>;
}

interface Slot {
  readonly worker: TokenWorker;
  state: "starting" | "ready" | "failed";
  /** The job it works on, and that job's request id. */
  job: Job | null;
  jobId: string;
  /** The languages it has been given. */
  readonly languages: Set<string>;
}

export class DiffTokenPool {
  private theme: string;
  private slots: Slot[] = [];
  private phase: "idle" | "starting" | "running" = "idle";
  /** Both themes as the workers take them, once resolved (the workers are made only then). */
  private resolvedThemes: unknown[] | null = null;
  private readonly queue: Job[] = [];
  private readonly pending = new Map<string, Job>();
  /** Files by cache key and theme, least recently used first. */
  private readonly cache = new Map<string, { file: Answer; bytes: number }>();
  private cacheBytes = 0;
  private nextId = 0;
  private readonly themeListeners = new Set<() => void>();

  constructor(private readonly options: DiffTokenPoolOptions) {
    this.theme = options.theme;
  }

  /** The theme files are highlighted in now. */
  get currentTheme(): string {
    return this.theme;
  }

  /** Whether any worker is starting or working: false once every one has failed. */
  get working(): boolean {
    return this.phase !== "running" || this.slots.some((slot) => slot.state !== "failed");
  }

  /** A file's lines in the current theme, if they are known. */
  cached(fileDiff: FileDiffMetadata): HighlightedFile | undefined {
    return this.known(fileDiff, null) as HighlightedFile | undefined;
  }

  /** Lines of a file in the current theme highlighted alone, if they are known. */
  cachedLines(fileDiff: FileDiffMetadata, window: LineWindow): HighlightedLines | undefined {
    return this.known(fileDiff, window) as HighlightedLines | undefined;
  }

  /**
   * A file's lines in the current theme: known, being highlighted, or asked of the next free worker. Answers in the
   * theme the worker used, which a theme change since the ask may make an older one.
   */
  highlight(fileDiff: FileDiffMetadata): Promise<HighlightedFile> {
    return this.ask(fileDiff, null, false) as Promise<HighlightedFile>;
  }

  /**
   * Lines of one side of a long file highlighted as a file of their own, so a worker is never held by the whole
   * file; `first` puts them before every file and lines already waiting (the rows in view).
   */
  highlightLines(fileDiff: FileDiffMetadata, window: LineWindow, first: boolean): Promise<HighlightedLines> {
    return this.ask(fileDiff, window, first) as Promise<HighlightedLines>;
  }

  private known(fileDiff: FileDiffMetadata, window: LineWindow | null): Answer | undefined {
    const key = this.jobKey(fileDiff, window);
    const entry = key === undefined ? undefined : this.cache.get(key);
    if (!entry) return undefined;
    this.cache.delete(key!);
    this.cache.set(key!, entry);
    return entry.file;
  }

  private ask(fileDiff: FileDiffMetadata, window: LineWindow | null, first: boolean): Promise<Answer> {
    const known = this.known(fileDiff, window);
    if (known) return Promise.resolve(known);
    const key = this.jobKey(fileDiff, window);
    const waiting = key === undefined ? undefined : this.pending.get(key);
    if (waiting) {
      // asked for again in view: ahead of the rest
      const at = first ? this.queue.indexOf(waiting) : -1;
      if (at > 0) this.queue.unshift(...this.queue.splice(at, 1));
      return waiting.promise;
    }
    if (!this.working) return Promise.reject(new Error("the highlighting workers failed to start"));
    let resolve!: (answer: Answer) => void;
    let reject!: (error: Error) => void;
    const promise = new Promise<Answer>((yes, no) => {
      resolve = yes;
      reject = no;
    });
    const job: Job = { key, fileDiff, window, resolve, reject, promise };
    if (key !== undefined) this.pending.set(key, job);
    if (first) this.queue.unshift(job);
    else this.queue.push(job);
    this.start();
    this.drain();
    return promise;
  }

  private jobKey(fileDiff: FileDiffMetadata, window: LineWindow | null, theme = this.theme): string | undefined {
    if (fileDiff.cacheKey == null) return undefined;
    const key = this.cacheKey(fileDiff.cacheKey, theme);
    return window ? `${key}\n${window.side}:${window.tokenizeFrom}:${window.from}:${window.to}` : key;
  }

  /** Highlights in another theme from now on; views asked to follow are told, and ask again. */
  setTheme(theme: DiffThemeName): void {
    if (theme === this.theme) return;
    this.theme = theme;
    // a worker handles its messages in order: jobs sent from now on are drawn in the new theme (workers made later
    // start in it)
    const resolvedThemes = this.resolvedThemes;
    if (resolvedThemes) for (const slot of this.slots) if (slot.state !== "failed") slot.worker.postMessage({ type: "set-render-options", id: this.requestId(), renderOptions: tokenRenderOptions(theme), resolvedThemes });
    for (const listener of this.themeListeners) listener();
  }

  onThemeChange(listener: () => void): () => void {
    this.themeListeners.add(listener);
    return () => this.themeListeners.delete(listener);
  }

  private cacheKey(cacheKey: string, theme: string) {
    return `${theme}\n${cacheKey}`;
  }

  private requestId() {
    this.nextId += 1;
    return `diff-tokens-${this.nextId}`;
  }

  private start() {
    if (this.phase !== "idle") return;
    this.phase = "starting";
    const themes = this.options.resolveThemes();
    const afterPaint = this.options.afterPaint ?? ((start: () => void) => setTimeout(start));
    void themes.then(
      (resolvedThemes) => afterPaint(() => this.startWorkers(resolvedThemes)),
      () => {
        this.phase = "running";
        this.failAll();
      },
    );
  }

  private startWorkers(resolvedThemes: unknown[]) {
    this.phase = "running";
    this.resolvedThemes = resolvedThemes;
    for (let index = 0; index < this.options.size; index += 1) {
      let worker: TokenWorker;
      try {
        worker = this.options.createWorker();
      } catch {
        continue;
      }
      const slot: Slot = { worker, state: "starting", job: null, jobId: "", languages: new Set() };
      this.slots.push(slot);
      const initializeId = this.requestId();
      const limit = setTimeout(() => this.fail(slot), this.options.startLimitMs);
      worker.addEventListener("message", (event: MessageEvent) => {
        const message = event.data as { type: string; id: string; requestType?: string; result?: { themeStyles: string; code: { deletionLines: unknown; additionLines: unknown } }; options?: { theme: string }; error?: string };
        if (slot.state === "failed") return;
        if (message.id === initializeId) {
          clearTimeout(limit);
          if (message.type !== "success") return this.fail(slot);
          slot.state = "ready";
          this.drain();
          return;
        }
        if (message.id !== slot.jobId || !slot.job) return;
        const job = slot.job;
        slot.job = null;
        slot.jobId = "";
        this.settle(job, message);
        this.drain();
      });
      worker.addEventListener("error", () => {
        clearTimeout(limit);
        this.fail(slot);
      });
      // in the theme of now: a theme set while the themes resolved sent this worker nothing
      worker.postMessage({ type: "initialize", id: initializeId, resultFormat: "hast-ops-v1", renderOptions: tokenRenderOptions(this.theme), preferredHighlighter: "shiki-js", resolvedThemes, resolvedLanguages: [] });
    }
    if (this.slots.length === 0) this.failAll();
  }

  private settle(job: Job, message: { type: string; result?: { themeStyles: string; code: unknown }; options?: { theme: string }; error?: string }) {
    if (job.key !== undefined && this.pending.get(job.key) === job) this.pending.delete(job.key);
    const result = message.result;
    const theme = message.options?.theme ?? this.theme;
    let answer: Answer | null = null;
    if (message.type === "success" && result) {
      // a window is answered as a file (one array of lines), a whole file as a diff (each side's)
      const code = result.code as { deletionLines?: unknown; additionLines?: unknown } | undefined;
      if (job.window) {
        if (isPacked(result.code)) answer = { theme, themeStyles: result.themeStyles, tokenizeFrom: job.window.tokenizeFrom, lines: result.code };
      } else if (isPacked(code?.deletionLines) && isPacked(code?.additionLines)) answer = { theme, themeStyles: result.themeStyles, deletionLines: code.deletionLines, additionLines: code.additionLines };
    }
    if (!answer) {
      job.reject(new Error(message.error ?? "the highlighting worker answered no packed lines"));
      return;
    }
    // kept under the theme it was drawn in
    const key = this.jobKey(job.fileDiff, job.window, theme);
    if (key !== undefined) this.remember(key, answer);
    job.resolve(answer);
  }

  private remember(key: string, file: Answer) {
    const old = this.cache.get(key);
    if (old) {
      this.cache.delete(key);
      this.cacheBytes -= old.bytes;
    }
    const bytes = "lines" in file ? packedBytes(file.lines) + 2 * file.themeStyles.length : highlightedFileBytes(file);
    this.cache.set(key, { file, bytes });
    this.cacheBytes += bytes;
    // the least recently used go first; the newest file stays even when it alone is over the bound
    for (const [oldest, entry] of this.cache) {
      if (this.cacheBytes <= this.options.cacheBytes || oldest === key) break;
      this.cache.delete(oldest);
      this.cacheBytes -= entry.bytes;
    }
  }

  private drain() {
    for (const slot of this.slots) {
      if (slot.state !== "ready" || slot.job) continue;
      const job = this.queue.shift();
      if (!job) return;
      void this.send(slot, job);
    }
  }

  private async send(slot: Slot, job: Job) {
    const id = this.requestId();
    slot.job = job;
    slot.jobId = id;
    const window = job.window;
    // a window is highlighted as that side's file: its name's language only
    const side = window ? { name: window.side === "deletions" ? (job.fileDiff.prevName ?? job.fileDiff.name) : job.fileDiff.name, ...(job.fileDiff.lang ? { lang: job.fileDiff.lang } : {}) } : null;
    const languages = side ? [side.lang ?? this.options.languageOf(side.name)].filter((language) => language !== "text") : fileLanguages(job.fileDiff, this.options.languageOf);
    const missing = languages.filter((language) => !slot.languages.has(language));
    let resolvedLanguages: ResolvedLanguage[] | undefined;
    if (missing.length > 0) {
      try {
        resolvedLanguages = await this.options.resolveLanguages(missing);
      } catch {
        // a grammar that cannot load: the worker draws those lines plain, as the library's pool would
        resolvedLanguages = undefined;
      }
      if (slot.state === "failed" || slot.jobId !== id) return;
      for (const language of resolvedLanguages ?? []) slot.languages.add(language.name);
    }
    const languagesSent = resolvedLanguages ? { resolvedLanguages } : {};
    if (window && side) {
      const lines = window.side === "deletions" ? job.fileDiff.deletionLines : job.fileDiff.additionLines;
      slot.worker.postMessage({ type: "file", id, file: { ...side, contents: lines.slice(window.tokenizeFrom, window.to).join("") }, ...languagesSent });
    } else slot.worker.postMessage({ type: "diff", id, diff: job.fileDiff, ...languagesSent });
  }

  private fail(slot: Slot) {
    if (slot.state === "failed") return;
    slot.state = "failed";
    slot.worker.terminate();
    const job = slot.job;
    slot.job = null;
    slot.jobId = "";
    // its job goes to another worker
    if (job) this.queue.unshift(job);
    if (!this.working) this.failAll();
    else this.drain();
  }

  private failAll() {
    const error = new Error("the highlighting workers failed to start");
    for (const job of this.queue.splice(0)) {
      if (job.key !== undefined) this.pending.delete(job.key);
      job.reject(error);
    }
  }
}
