import { VtTerminalCore } from "./vtTerminalCore.ts";
import type { VtRuntime } from "./vtRuntime.ts";
import { VT_SCROLLBACK_LIMIT, type VtPoint, type VtRow, type VtSnapshot, type VtTheme } from "./vtTypes.ts";
import { measureVtCell, renderVtSnapshot, vtCss, type VtCellMetrics, type VtLinkRange } from "./vtRenderer.ts";
import { loadTerminalFontFamily } from "./vtFonts.ts";
import { orderVtPoints } from "./vtSelection.logic.ts";
import { VtPasteArbiter } from "./vtPaste.logic.ts";
import {
  TERMINAL_CONTENT_INSET,
  TERMINAL_CURSOR_BLINK_MS,
  TERMINAL_RESIZE_DELAY_MS,
  isTerminalAltGraphText,
  isTerminalCompositionCommitInput,
  isTerminalCopyShortcut,
  isTerminalPasteShortcut,
  shouldBlinkTerminalCursor,
  terminalContentOriginY,
  terminalFontSize,
  terminalGridSize,
  terminalScrollbarGeometry,
  terminalScrollbarOffsetAtPointer,
  terminalWheelArrowData,
  terminalWheelDeltaRows,
  type TerminalScrollbarGeometry,
} from "./terminalSurface.logic.ts";
import { VtPointerInput, type VtPointerHost } from "./vtPointerInput.ts";
import { VT_WRITE_TASK_MS, VtFrameClock, VtWriteQueue, VtWriteRate } from "./vtWriteQueue.logic.ts";

export interface VtTerminalFont {
  readonly family?: string | null;
  readonly size?: number | null;
}

export interface VtTerminalSurfaceOptions {
  readonly theme: VtTheme;
  readonly font?: VtTerminalFont;
  readonly onData: (data: string) => void;
  readonly onResize?: (cols: number, rows: number) => void;
  readonly onSelectionChange?: () => void;
  readonly onCopy?: (text: string) => void;
  readonly beforeKey?: (event: KeyboardEvent) => boolean;
  readonly onLinkActivate?: (text: string, event: MouseEvent) => void;
  /** Working directory that relative file links resolve against. */
  readonly cwd?: () => string | null;
  /** The core module; the page's shared one by default. */
  readonly runtime?: VtRuntime;
}

/**
 * The document element's mark while a terminal writes a flood of output (not a key's echo): more output waits than it
 * writes between two frames, or output has kept coming with no pause of `TERMINAL_FLOOD_GAP_MS` until it came to
 * `TERMINAL_FLOOD_UNITS`; until its output has rested for `TERMINAL_FLOOD_REST_MS`. The page holds its decorative
 * motion still meanwhile (sidebarChrome.css): a compositor draws one damaged area a frame, and the brand's sheen in the
 * window's top corner with the terminal's rows at its bottom stretched that area over most of the window, about 4 to
 * 7 ms a frame of drawing without a graphics processor, on the processor that writes the output. A stream the page
 * keeps up with (the first second of a `cat`, before output starts to wait) costs that as much as one it does not.
 */
export const TERMINAL_FLOOD_MARKER = "terminalFlood";
export const TERMINAL_FLOOD_REST_MS = 300;
/** A pause in the output longer than this (a few refreshes) ends a stream: one key's echo and the next's are apart. */
export const TERMINAL_FLOOD_GAP_MS = 50;
/** Output of one stream, in code units, from which it is a flood: several screens' worth, far more than an echo. */
export const TERMINAL_FLOOD_UNITS = 64 * 1024;
// A queue is looked through for lines no frame could show only once it could hold that many lines of this many code
// units (a short number and its CR LF).
const UNSEEN_UNITS_PER_LINE = 4;
const flooding = new Set<object>();
const markFlood = (surface: object, on: boolean): void => {
  const was = flooding.size > 0;
  if (on) flooding.add(surface);
  else flooding.delete(surface);
  // Written only when it changes: each write of the attribute restyles what its rule selects.
  if (was === flooding.size > 0 || typeof document === "undefined") return;
  const marks = document.documentElement.dataset;
  if (flooding.size > 0) marks[TERMINAL_FLOOD_MARKER] = "";
  else delete marks[TERMINAL_FLOOD_MARKER];
};

const platform = (): string => (typeof navigator !== "undefined" ? navigator.platform : "");

type InputScheduling = { readonly scheduling?: { readonly isInputPending?: () => boolean } };
/** Whether a key or a click waits for the page, where the browser tells (one that does not says no). */
const inputPending = (): boolean =>
  typeof navigator !== "undefined" && (navigator as Navigator & InputScheduling).scheduling?.isInputPending?.() === true;
/**
 * A drain's clock: past every deadline once input waits, so the slice under way is the drain's last. Its first reading
 * is the time itself, which sizes the first slice (always written, so output advances however long input waits).
 */
const drainClock = (): (() => number) => {
  let read = false;
  return () => {
    if (read && inputPending()) return Number.POSITIVE_INFINITY;
    read = true;
    return performance.now();
  };
};

/** One terminal emulator view: a core drawn on a canvas, with keyboard, clipboard, wheel and scrollbar input. */
export class VtTerminalSurface implements VtPointerHost {
  readonly canvas: HTMLCanvasElement;
  readonly input: HTMLTextAreaElement;
  readonly scrollbar: HTMLDivElement;
  readonly thumb: HTMLDivElement;
  readonly core: VtTerminalCore;
  readonly #mount: HTMLElement;
  readonly #context: CanvasRenderingContext2D;
  readonly #options: VtTerminalSurfaceOptions;
  #theme: VtTheme;
  cols = 1;
  rows = 1;
  metrics: VtCellMetrics;
  #family: string;
  #requestedFamily: string | null | undefined;
  #size: number;
  #fontEpoch = 0;
  #pendingFontEpoch: number | null = null;
  #frame = 0;
  #notLaidOut = true;
  #canvasConfigured = false;
  #cursorPhaseOn = true;
  #blinkTimer: ReturnType<typeof setTimeout> | undefined;
  #cursorRow: number | null = null;
  #forceFull = true;
  #scrollbarDirty = true;
  #geometry: TerminalScrollbarGeometry | null = null;
  #focused = false;
  #composing = false;
  #suppressText: string | null = null;
  #suppressTimer: ReturnType<typeof setTimeout> | undefined;
  readonly #suppressedCodes = new Set<string>();
  readonly #paste = new VtPasteArbiter();
  #wheelRemainder = 0;
  originY = TERMINAL_CONTENT_INSET;
  #mountHeight = 0;
  #inputPosition = "";
  #resizeTimer: ReturnType<typeof setTimeout> | undefined;
  #resizeNotified = false;
  #disposed = false;
  #grabOffset = 0;
  #dpr = 1;
  #dprQuery: MediaQueryList | null = null;
  readonly #reducedMotion: MediaQueryList | null;
  readonly #observer: ResizeObserver | null;
  readonly #cleanups: (() => void)[] = [];
  readonly pointer: VtPointerInput;
  hoveredLink: VtLinkRange | null = null;
  readonly #queue = new VtWriteQueue();
  #drainScheduled = false;
  #floodTimer: ReturnType<typeof setTimeout> | undefined;
  /** Output that came since the output last paused, and when the last came. */
  #streamUnits = 0;
  #lastOutputAt = Number.NEGATIVE_INFINITY;
  /** When queued output may be written: between frames, never into the time the next one is due. */
  readonly #frameClock = new VtFrameClock();
  /** The core's recent speed: slices are sized by time, not bytes. */
  readonly #writeRate = new VtWriteRate();
  /** The time until the next frame is spent: that frame starts the next drain. */
  #drainAfterFrame = false;
  // Queued output is written in tasks of its own (a message to itself runs as soon as the page is free, unlike a
  // timer, which browsers hold back), so frames and input get their turn between them.
  readonly #drainChannel: MessageChannel | null = typeof MessageChannel === "function" ? new MessageChannel() : null;

  private constructor(
    mount: HTMLElement,
    options: VtTerminalSurfaceOptions,
    parts: { canvas: HTMLCanvasElement; input: HTMLTextAreaElement; scrollbar: HTMLDivElement; thumb: HTMLDivElement; context: CanvasRenderingContext2D },
    core: VtTerminalCore,
    family: string,
    size: number,
    metrics: VtCellMetrics,
  ) {
    this.#mount = mount;
    this.#options = options;
    this.#theme = options.theme;
    this.canvas = parts.canvas;
    this.input = parts.input;
    this.scrollbar = parts.scrollbar;
    this.thumb = parts.thumb;
    this.#context = parts.context;
    this.core = core;
    this.#family = family;
    this.#requestedFamily = options.font?.family;
    this.#size = size;
    this.metrics = metrics;
    this.#reducedMotion = typeof matchMedia === "function" ? matchMedia("(prefers-reduced-motion: reduce)") : null;
    this.#observer = typeof ResizeObserver === "function" ? new ResizeObserver(() => this.fit()) : null;
    this.#observer?.observe(mount);
    if (this.#drainChannel) this.#drainChannel.port1.onmessage = () => this.#drain();
    this.pointer = new VtPointerInput(this);
    this.#listen();
    this.#watchPixelRatio();
  }

  static async create(mount: HTMLElement, options: VtTerminalSurfaceOptions): Promise<VtTerminalSurface> {
    const canvas = document.createElement("canvas");
    canvas.setAttribute("aria-hidden", "true");
    canvas.style.cssText = "position:absolute;inset:0;width:100%;height:100%;cursor:text;display:block";
    const input = document.createElement("textarea");
    input.setAttribute("aria-label", "Terminal input");
    input.setAttribute("autocapitalize", "off");
    input.setAttribute("autocomplete", "off");
    input.setAttribute("autocorrect", "off");
    input.spellcheck = false;
    input.style.cssText = `position:absolute;left:${TERMINAL_CONTENT_INSET}px;top:${TERMINAL_CONTENT_INSET}px;width:1px;height:1px;opacity:0;pointer-events:none;resize:none;overflow:hidden;padding:0;border:0;outline:none;color:transparent;background:transparent;caret-color:transparent`;
    const scrollbar = document.createElement("div");
    scrollbar.setAttribute("role", "scrollbar");
    scrollbar.setAttribute("aria-label", "Terminal scrollback");
    scrollbar.setAttribute("aria-orientation", "vertical");
    scrollbar.tabIndex = 0;
    scrollbar.hidden = true;
    // As wide as the application's other scrollbars, in their thumb colours.
    scrollbar.className = "group absolute top-1 right-px bottom-1 z-1 w-1.5 outline-none";
    const thumb = document.createElement("div");
    thumb.className =
      "absolute top-0 right-px left-px rounded-[3px] bg-(--app-scrollbar-thumb) transition-colors duration-[120ms] group-hover:bg-(--app-scrollbar-thumb-hover) group-focus-visible:bg-(--app-scrollbar-thumb-hover)";
    scrollbar.append(thumb);
    mount.replaceChildren(canvas, input, scrollbar);
    if (getComputedStyle(mount).position === "static") mount.style.position = "relative";
    mount.setAttribute("data-terminal-surface", "");
    const context = canvas.getContext("2d", { alpha: false });
    if (!context) throw new Error("Canvas 2D is unavailable");
    // The mount never shows a black box while fonts and the core load.
    context.fillStyle = vtCss(options.theme.background);
    context.fillRect(0, 0, canvas.width, canvas.height);
    const size = terminalFontSize(options.font?.size);
    const family = await loadTerminalFontFamily(options.font?.family, size);
    const metrics = measureVtCell(context, family, size);
    const grid = terminalGridSize(mount.clientWidth, mount.clientHeight, metrics, TERMINAL_CONTENT_INSET);
    const core = await VtTerminalCore.create(grid.cols, grid.rows, metrics.width, metrics.height, options.theme, (data) => options.onData(data), options.runtime);
    const surface = new VtTerminalSurface(mount, options, { canvas, input, scrollbar, thumb, context }, core, family, size, metrics);
    surface.fit();
    surface.requestRender();
    return surface;
  }

  // --- host side ---------------------------------------------------------------------------------------------------

  get disposed(): boolean {
    return this.#disposed;
  }

  get theme(): VtTheme {
    return this.#theme;
  }

  #lastSnapshot: VtSnapshot | null = null;

  get visibleRows(): readonly VtRow[] {
    return this.#lastSnapshot?.rowData ?? [];
  }

  get options(): VtTerminalSurfaceOptions {
    return this.#options;
  }

  /** Output for the core, shown from the next frame on; a large amount is written over several tasks, in order. */
  write(data: string | Uint8Array): void {
    if (this.#disposed) return;
    // Never written here: a stream delivers its queued items one after another in a single task.
    this.#queue.push(data);
    const now = performance.now();
    if (now - this.#lastOutputAt > TERMINAL_FLOOD_GAP_MS) this.#streamUnits = 0;
    this.#streamUnits += data.length;
    this.#lastOutputAt = now;
    this.#scheduleDrain();
  }

  /** Starts over with `text` as the whole history; output still queued from before is dropped. */
  resetAndWrite(text: string): void {
    if (this.#disposed) return;
    this.#queue.clear();
    this.core.resetAndWrite("");
    this.#wroteLineEnd = false;
    this.#lastUnit = -1;
    this.#forceFull = true;
    this.#queue.push(text, true);
    this.#scheduleDrain();
    this.#wrote();
  }

  /** Output written but not yet read by the core, in code units. */
  get pendingOutput(): number {
    return this.#queue.size;
  }

  #wrote(): void {
    this.#cursorPhaseOn = true;
    this.#scrollbarDirty = true;
    this.requestRender();
  }

  /** Whether the output written so far ends with CR LF (a flood's unseen lines may then be dropped from the next). */
  #wroteLineEnd = false;
  #lastUnit = -1;

  #noteLineEnd(data: string | Uint8Array): void {
    const unit = (at: number) => (typeof data === "string" ? data.charCodeAt(at) : data[at]!);
    const last = unit(data.length - 1);
    const before = data.length >= 2 ? unit(data.length - 2) : this.#lastUnit;
    this.#wroteLineEnd = last === 0x0a && before === 0x0d;
    this.#lastUnit = last;
  }

  #scheduleDrain(): void {
    if (this.#drainScheduled || this.#drainAfterFrame) return;
    this.#drainScheduled = true;
    if (this.#drainChannel) this.#drainChannel.port2.postMessage(null);
    else setTimeout(() => this.#drain(), 0);
  }

  #drain(): void {
    this.#drainScheduled = false;
    if (this.#disposed) return;
    // Frames pace the writes only while they come: a surface not laid out, or a hidden page, draws none.
    const framed = !this.#notLaidOut && document.visibilityState !== "hidden";
    const start = performance.now();
    const deadline = framed ? this.#frameClock.deadline(start) : start + VT_WRITE_TASK_MS;
    if (deadline === null) {
      this.#drainAfterFrame = true;
      return this.requestRender();
    }
    const rate = this.#writeRate;
    // Plain lines that a flood pushes out of the history before any frame could show them are never written. The
    // screen's rows twice over: lines written from a cursor above the bottom row land on rows left as they were
    // (a shorter line leaves the end of the older one), and those rows must be pushed out of the history too.
    const keep = VT_SCROLLBACK_LIMIT + 2 * this.rows;
    if (this.#queue.size > keep * UNSEEN_UNITS_PER_LINE) this.#queue.dropUnseen(keep, this.#wroteLineEnd);
    const write = (data: string | Uint8Array, replay: boolean) => {
      const begun = performance.now();
      if (replay) this.core.replay(data);
      else this.core.write(data);
      rate.record(data.length, performance.now() - begun);
      this.#noteLineEnd(data);
    };
    // Input goes first: a key pressed meanwhile is handled after the slice under way, not after the drain's time.
    const more = this.#queue.drain(write, drainClock(), deadline, (left) => rate.sliceFor(left));
    this.#frameClock.wrote(performance.now() - start);
    this.#wrote();
    this.#flood(more, this.#streamUnits >= TERMINAL_FLOOD_UNITS);
    if (!more) return;
    if (framed && this.#frameClock.deadline(performance.now()) === null) this.#drainAfterFrame = true;
    else this.#scheduleDrain();
  }

  /**
   * Output left after a drain, or a long stream written, marks a flood at once; the mark goes once the surface has
   * written all it was given and no more has come for a while.
   */
  #flood(more: boolean, streaming: boolean): void {
    if (this.#floodTimer !== undefined) clearTimeout(this.#floodTimer);
    this.#floodTimer = undefined;
    if (more || streaming) markFlood(this, true);
    if (!more && flooding.has(this))
      this.#floodTimer = setTimeout(() => {
        this.#floodTimer = undefined;
        markFlood(this, false);
      }, TERMINAL_FLOOD_REST_MS);
  }

  /** A frame was drawn (at `time` on the frame clock when an animation frame), or none will come for now. */
  #frameDone(time?: number): void {
    this.#frameClock.framed(time, time === undefined ? undefined : performance.now());
    if (!this.#drainAfterFrame) return;
    this.#drainAfterFrame = false;
    this.#scheduleDrain();
  }

  setTheme(theme: VtTheme): void {
    if (this.#disposed) return;
    this.#theme = theme;
    this.core.setTheme(theme);
    this.#forceFull = true;
    this.requestRender();
  }

  async setFont(font: VtTerminalFont): Promise<void> {
    if (this.#disposed) return;
    const size = terminalFontSize(font.size);
    const epoch = ++this.#fontEpoch;
    this.#pendingFontEpoch = epoch;
    const family = await loadTerminalFontFamily(font.family, size);
    // The newest call wins, whatever order the loads finish in.
    if (this.#disposed || epoch !== this.#fontEpoch) return;
    this.#family = family;
    this.#requestedFamily = font.family;
    this.#size = size;
    this.#pendingFontEpoch = null;
    this.#applyMetrics();
  }

  get fontFamily(): string {
    return this.#family;
  }

  get fontSize(): number {
    return this.#size;
  }

  #applyMetrics(): void {
    this.metrics = measureVtCell(this.#context, this.#family, this.#size);
    this.core.resize(this.cols, this.rows, this.metrics.width, this.metrics.height);
    this.#inputPosition = "";
    this.#forceFull = true;
    this.#scrollbarDirty = true;
    this.fit();
    this.requestRender();
  }

  #onFontsLoaded(): void {
    if (this.#disposed || this.#pendingFontEpoch !== null) return;
    void loadTerminalFontFamily(this.#requestedFamily, this.#size).then((family) => {
      if (this.#disposed || this.#pendingFontEpoch !== null) return;
      if (family !== this.#family) {
        this.#family = family;
        this.#applyMetrics();
        return;
      }
      const next = measureVtCell(this.#context, this.#family, this.#size);
      const { width, height, baseline } = this.metrics;
      if (next.width !== width || next.height !== height || next.baseline !== baseline) this.#applyMetrics();
    });
  }

  fit(): boolean {
    if (this.#disposed) return false;
    const width = this.#mount.clientWidth;
    const height = this.#mount.clientHeight;
    if (width <= 0 || height <= 0) {
      this.#notLaidOut = true;
      return false;
    }
    let changed = false;
    if (this.#notLaidOut) {
      this.#notLaidOut = false;
      this.#forceFull = true;
      this.#scrollbarDirty = true;
      changed = true;
    }
    this.#mountHeight = height;
    const dpr = typeof devicePixelRatio === "number" && devicePixelRatio > 0 ? devicePixelRatio : 1;
    const backingWidth = Math.max(1, Math.round(width * dpr));
    const backingHeight = Math.max(1, Math.round(height * dpr));
    if (!this.#canvasConfigured || this.canvas.width !== backingWidth || this.canvas.height !== backingHeight || dpr !== this.#dpr) {
      this.#canvasConfigured = true;
      this.#dpr = dpr;
      this.canvas.width = backingWidth;
      this.canvas.height = backingHeight;
      this.#context.setTransform(dpr, 0, 0, dpr, 0, 0);
      this.#forceFull = true;
      changed = true;
    }
    const grid = terminalGridSize(width, height, this.metrics, TERMINAL_CONTENT_INSET);
    if (grid.cols !== this.cols || grid.rows !== this.rows || !this.#resizeNotified) {
      this.cols = grid.cols;
      this.rows = grid.rows;
      this.core.resize(grid.cols, grid.rows, this.metrics.width, this.metrics.height);
      this.#scheduleResize();
      this.#scrollbarDirty = true;
      this.#forceFull = true;
      changed = true;
    }
    // A size observer runs before the browser paints: drawing now never shows the old picture stretched.
    if (changed) this.renderFrame();
    return true;
  }

  #scheduleResize(): void {
    this.#resizeNotified = true;
    if (this.#resizeTimer !== undefined) clearTimeout(this.#resizeTimer);
    this.#resizeTimer = setTimeout(() => {
      this.#resizeTimer = undefined;
      this.#options.onResize?.(this.cols, this.rows);
    }, TERMINAL_RESIZE_DELAY_MS);
  }

  focus(): void {
    if (!this.#disposed) this.input.focus({ preventScroll: true });
  }

  hasSelection(): boolean {
    return !this.#disposed && this.core.selectionText() !== "";
  }

  getSelection(): string {
    return this.#disposed ? "" : this.core.selectionText();
  }

  getSelectionPosition(): { start: VtPoint; end: VtPoint } | null {
    const range = this.#disposed ? null : this.pointer.selectionScreenRange();
    if (!range) return null;
    const [start, end] = orderVtPoints(range.start, range.end);
    return { start, end };
  }

  getSelectionEndClientRect(): { right: number; bottom: number } | null {
    const position = this.getSelectionPosition();
    if (!position) return null;
    const cell = this.core.screenPointToViewport(position.end.x, position.end.y);
    if (!cell) return null;
    const rect = this.canvas.getBoundingClientRect();
    return {
      right: rect.left + TERMINAL_CONTENT_INSET + (cell.x + 1) * this.metrics.width,
      bottom: rect.top + this.originY + (cell.y + 1) * this.metrics.height,
    };
  }

  clearSelection(): void {
    if (this.#disposed) return;
    this.pointer.clearSelection();
  }

  scrollToBottom(): void {
    if (this.#disposed) return;
    this.core.scrollToBottom();
    this.#forceFull = true;
    this.#scrollbarDirty = true;
    this.requestRender();
  }

  isAtBottom(): boolean {
    return !this.#disposed && this.core.isViewportActive();
  }

  // --- rendering ---------------------------------------------------------------------------------------------------

  requestRender(): void {
    if (this.#frame !== 0 || this.#disposed || this.#notLaidOut) return;
    this.#frame = requestAnimationFrame((time) => {
      this.#frame = 0;
      this.#render(time);
    });
  }

  /** Forces the next render to repaint everything (selection and hover changes). */
  invalidate(): void {
    this.#forceFull = true;
    this.requestRender();
  }

  #blinking(snapshot: VtSnapshot): boolean {
    return shouldBlinkTerminalCursor(this.#focused, snapshot.cursorBlinking, snapshot.cursorVisible, this.#reducedMotion?.matches ?? false);
  }

  /** Draws now (a size change, before the browser paints; a benchmark), out of the frame clock's turn. */
  renderFrame(): void {
    this.#render();
  }

  #render(frameTime?: number): void {
    if (this.#frame !== 0) cancelAnimationFrame(this.#frame);
    this.#frame = 0;
    this.#frameDone(frameTime);
    if (this.#notLaidOut || this.#disposed) return;
    const snapshot = this.core.snapshot();
    this.#lastSnapshot = snapshot;
    const blinking = this.#blinking(snapshot);
    if (!blinking) this.#cursorPhaseOn = true;
    const scrollbar = this.core.scrollbarState();
    const anchorBottom = scrollbar !== null && scrollbar.total > scrollbar.len;
    const originY = terminalContentOriginY(this.#mountHeight, TERMINAL_CONTENT_INSET, snapshot.rows, this.metrics.height, anchorBottom);
    if (originY !== this.originY) {
      this.originY = originY;
      this.#forceFull = true;
    }
    this.pointer.refreshHover();
    renderVtSnapshot({
      context: this.#context,
      snapshot,
      metrics: this.metrics,
      fontFamily: this.#family,
      fontSize: this.#size,
      inset: TERMINAL_CONTENT_INSET,
      originY: this.originY,
      forceFull: this.#forceFull,
      cursorPhaseOn: this.#cursorPhaseOn,
      previousCursorRow: this.#cursorRow,
      focused: this.#focused,
      hoveredLink: this.hoveredLink,
      ...(this.#theme.selectionBackground ? { selectionColor: this.#theme.selectionBackground } : {}),
    });
    // While output waits for the core the cursor moves every frame, and moving the input restyles and lays out the
    // page: it follows once the output rests, or at once when a composition starts.
    if (this.#queue.isEmpty || this.#composing) this.#placeInput(snapshot);
    this.#cursorRow = this.#cursorPhaseOn && snapshot.cursorVisible && snapshot.cursorY >= 0 ? snapshot.cursorY : null;
    if (this.#scrollbarDirty) this.#updateScrollbar(scrollbar);
    this.#forceFull = false;
    if (this.#blinkTimer !== undefined) clearTimeout(this.#blinkTimer);
    this.#blinkTimer = undefined;
    if (blinking) {
      this.#blinkTimer = setTimeout(() => {
        this.#blinkTimer = undefined;
        this.#cursorPhaseOn = !this.#cursorPhaseOn;
        this.requestRender();
      }, TERMINAL_CURSOR_BLINK_MS);
    }
  }

  /** The hidden input at the cursor, where the browser shows a composition's candidates. */
  #placeInput(snapshot: VtSnapshot | null): void {
    if (!snapshot || !snapshot.cursorVisible || snapshot.cursorX < 0 || snapshot.cursorY < 0) return;
    const left = TERMINAL_CONTENT_INSET + snapshot.cursorX * this.metrics.width;
    const top = this.originY + snapshot.cursorY * this.metrics.height;
    const position = `${left},${top},${this.metrics.height}`;
    if (position === this.#inputPosition) return;
    this.#inputPosition = position;
    this.input.style.left = `${left}px`;
    this.input.style.top = `${top}px`;
    this.input.style.height = `${this.metrics.height}px`;
  }

  #track(): number {
    return this.#mountHeight - 2 * TERMINAL_CONTENT_INSET;
  }

  #updateScrollbar(state: ReturnType<VtTerminalCore["scrollbarState"]>): void {
    this.#scrollbarDirty = false;
    const geometry = state ? terminalScrollbarGeometry(this.#track(), state) : null;
    this.#geometry = geometry;
    if (this.scrollbar.hidden !== (geometry === null)) this.scrollbar.hidden = geometry === null;
    if (!geometry || !state) return;
    // Output streaming by changes these every frame, most often to what they were: only changes are written, so an
    // unchanged scrollbar costs the page no style or layout work.
    const shown = `${geometry.maxOffset} ${Math.min(geometry.maxOffset, state.offset)} ${geometry.thumbHeight} ${geometry.thumbTop}`;
    if (shown === this.#scrollbarShown) return;
    this.#scrollbarShown = shown;
    this.scrollbar.setAttribute("aria-valuemin", "0");
    this.scrollbar.setAttribute("aria-valuemax", String(geometry.maxOffset));
    this.scrollbar.setAttribute("aria-valuenow", String(Math.min(geometry.maxOffset, state.offset)));
    this.thumb.style.height = `${geometry.thumbHeight}px`;
    this.thumb.style.transform = `translateY(${geometry.thumbTop}px)`;
  }

  #scrollbarShown = "";

  /** Scrolls the viewport by rows (negative is up), within the scrollback. */
  scrollViewport(delta: number): void {
    let rows = Math.trunc(delta);
    const state = this.core.scrollbarState();
    if (state) {
      const target = Math.min(state.total - state.len, Math.max(0, state.offset + rows));
      rows = target - state.offset;
    }
    if (rows === 0) return;
    this.core.scroll(rows);
    this.#forceFull = true;
    this.#scrollbarDirty = true;
    this.requestRender();
  }

  // --- input -------------------------------------------------------------------------------------------------------

  #on<K extends keyof HTMLElementEventMap>(target: HTMLElement, type: K, handler: (event: HTMLElementEventMap[K]) => void, options?: AddEventListenerOptions): void {
    target.addEventListener(type, handler as EventListener, options);
    this.#cleanups.push(() => target.removeEventListener(type, handler as EventListener, options));
  }

  #send(data: string): void {
    if (data !== "") this.#options.onData(data);
  }

  #listen(): void {
    const input = this.input;
    this.#on(input, "keydown", (event) => this.#keyDown(event));
    this.#on(input, "keyup", (event) => this.#keyUp(event));
    this.#on(input, "compositionstart", () => {
      this.#clearSuppressedText();
      this.#composing = true;
      this.#placeInput(this.#lastSnapshot);
    });
    this.#on(input, "compositionend", (event) => {
      this.#composing = false;
      const text = input.value || event.data || "";
      input.value = "";
      this.#send(text);
      this.#clearSuppressedText();
      this.#suppressText = text;
      this.#suppressTimer = setTimeout(() => this.#clearSuppressedText(), 100);
    });
    // Text inserted without a key the encoder took (an input method's or dictation's, a character typed with AltGr)
    // goes to the program here, the insertion itself refused: letting it into the hidden input and clearing it again
    // restyled and laid out the page, about 5 ms a character. The input event below still takes what cannot be
    // refused, and a composition's text with its repeat.
    this.#on(input, "beforeinput", (event) => {
      const inputEvent = event as InputEvent;
      if (this.#composing || inputEvent.isComposing || this.#suppressText !== null || !inputEvent.cancelable) return;
      if (inputEvent.inputType !== "insertText" || !inputEvent.data) return;
      event.preventDefault();
      this.#send(inputEvent.data);
    });
    this.#on(input, "input", (event) => {
      if (this.#composing) return;
      const inputEvent = event as InputEvent;
      const text = input.value || inputEvent.data || "";
      input.value = "";
      // The browser repeats a committed composition as an input event.
      if (this.#suppressText !== null && text === this.#suppressText && isTerminalCompositionCommitInput(inputEvent.inputType ?? "")) return;
      this.#clearSuppressedText();
      this.#send(text);
    });
    this.#on(input, "paste", (event) => {
      event.preventDefault();
      const text = event.clipboardData?.getData("text/plain") ?? "";
      if (text === "" || !this.#paste.pasted()) return;
      this.#send(this.core.encodePaste(text));
    });
    this.#on(input, "focus", () => {
      this.#focused = true;
      this.#cursorPhaseOn = true;
      this.invalidate();
    });
    this.#on(input, "blur", () => {
      this.#focused = false;
      this.#cursorPhaseOn = true;
      this.pointer.onBlur();
      this.invalidate();
    });
    this.#on(this.canvas, "wheel", (event) => this.#wheel(event), { passive: false });
    this.#on(this.scrollbar, "pointerdown", (event) => this.#scrollbarDown(event));
    this.#on(this.scrollbar, "pointermove", (event) => {
      if (this.scrollbar.hasPointerCapture?.(event.pointerId)) this.#scrollbarJump(event);
    });
    this.#on(this.scrollbar, "keydown", (event) => this.#scrollbarKey(event));
    this.pointer.listen((target, type, handler, options) => this.#on(target, type, handler, options));
    if (typeof document !== "undefined" && document.fonts) {
      const onFonts = () => this.#onFontsLoaded();
      document.fonts.addEventListener("loadingdone", onFonts);
      this.#cleanups.push(() => document.fonts.removeEventListener("loadingdone", onFonts));
    }
    if (typeof document !== "undefined") {
      const onVisibility = () => {
        if (document.visibilityState === "hidden") this.#frameDone();
      };
      document.addEventListener("visibilitychange", onVisibility);
      this.#cleanups.push(() => document.removeEventListener("visibilitychange", onVisibility));
    }
    if (this.#reducedMotion) {
      const onMotion = () => {
        this.#cursorPhaseOn = true;
        this.requestRender();
      };
      this.#reducedMotion.addEventListener("change", onMotion);
      this.#cleanups.push(() => this.#reducedMotion?.removeEventListener("change", onMotion));
    }
  }

  #watchPixelRatio(): void {
    if (typeof matchMedia !== "function") return;
    const onChange = () => {
      this.#dprQuery?.removeEventListener("change", onChange);
      if (this.#disposed) return;
      // Such a query fires once: it is made again for the new ratio.
      this.#dprQuery = matchMedia(`(resolution: ${devicePixelRatio}dppx)`);
      this.#dprQuery.addEventListener("change", onChange);
      this.fit();
    };
    this.#dprQuery = matchMedia(`(resolution: ${devicePixelRatio}dppx)`);
    this.#dprQuery.addEventListener("change", onChange);
    this.#cleanups.push(() => this.#dprQuery?.removeEventListener("change", onChange));
  }

  #clearSuppressedText(): void {
    if (this.#suppressTimer !== undefined) clearTimeout(this.#suppressTimer);
    this.#suppressTimer = undefined;
    this.#suppressText = null;
  }

  #keyDown(event: KeyboardEvent): void {
    this.pointer.updateLinkModifier(event);
    if (!isTerminalPasteShortcut(event, platform())) this.#paste.otherKey();
    const altGraph = isTerminalAltGraphText(event);
    if (altGraph || this.#options.beforeKey?.(event) === false) {
      this.#suppressedCodes.add(event.code);
      return;
    }
    if (isTerminalCopyShortcut(event, platform()) && this.hasSelection()) {
      event.preventDefault();
      this.#suppressedCodes.add(event.code);
      this.#options.onCopy?.(this.getSelection());
      return;
    }
    if (isTerminalPasteShortcut(event, platform())) {
      this.#suppressedCodes.add(event.code);
      const clipboard = typeof navigator !== "undefined" ? navigator.clipboard : undefined;
      if (typeof clipboard?.readText === "function") {
        const token = this.#paste.keyPressed();
        clipboard.readText().then(
          (text) => {
            if (this.#disposed || text === "" || !this.#paste.readAnswered(token)) return;
            this.#send(this.core.encodePaste(text));
          },
          () => undefined,
        );
      }
      return;
    }
    if (event.isComposing || this.#composing || event.key === "Process" || event.keyCode === 229) return;
    const data = this.core.encodeKey(event, "press");
    if (data === "") return;
    this.#suppressedCodes.delete(event.code);
    event.preventDefault();
    event.stopPropagation();
    this.#cursorPhaseOn = true;
    if (!this.core.isViewportActive()) this.scrollToBottom();
    this.#send(data);
  }

  #keyUp(event: KeyboardEvent): void {
    this.pointer.updateLinkModifier(event);
    if (this.#suppressedCodes.delete(event.code)) return;
    if (event.isComposing || this.#composing || event.key === "Process" || event.keyCode === 229) return;
    this.#send(this.core.encodeKey(event, "release"));
  }

  #wheel(event: WheelEvent): void {
    if (event.deltaY === 0) return;
    event.preventDefault();
    const { rows, remainder } = terminalWheelDeltaRows(event, this.#wheelRemainder, this.metrics.height, this.rows);
    this.#wheelRemainder = remainder;
    if (rows === 0) return;
    if (this.pointer.reportsMouse(event)) {
      this.pointer.sendWheel(event, rows);
      return;
    }
    if (this.core.isAlternateScreen()) {
      this.#send(terminalWheelArrowData(rows, this.core.isApplicationCursorKeys()));
      return;
    }
    this.scrollViewport(rows);
  }

  #scrollbarDown(event: PointerEvent): void {
    if (event.button !== 0 || !this.#geometry) return;
    event.preventDefault();
    this.scrollbar.setPointerCapture?.(event.pointerId);
    const y = event.clientY - this.scrollbar.getBoundingClientRect().top;
    const onThumb = event.target === this.thumb;
    this.#grabOffset = onThumb ? y - this.#geometry.thumbTop : this.#geometry.thumbHeight / 2;
    this.#scrollbarJump(event);
  }

  #scrollbarJump(event: PointerEvent): void {
    const geometry = this.#geometry;
    const state = this.core.scrollbarState();
    if (!geometry || !state) return;
    const y = event.clientY - this.scrollbar.getBoundingClientRect().top;
    const target = terminalScrollbarOffsetAtPointer(y, this.#grabOffset, this.#track(), geometry);
    this.scrollViewport(target - state.offset);
  }

  #scrollbarKey(event: KeyboardEvent): void {
    const state = this.core.scrollbarState();
    if (!state) return;
    const page = Math.max(1, state.len);
    const delta: Record<string, number> = {
      ArrowUp: -1,
      ArrowDown: 1,
      PageUp: -page,
      PageDown: page,
      Home: -state.offset,
      End: state.total - state.len - state.offset,
    };
    const rows = delta[event.key];
    if (rows === undefined) return;
    event.preventDefault();
    this.scrollViewport(rows);
  }

  dispose(): void {
    if (this.#disposed) return;
    this.#observer?.disconnect();
    this.pointer.dispose();
    if (this.#resizeTimer !== undefined) {
      clearTimeout(this.#resizeTimer);
      this.#resizeTimer = undefined;
      this.#options.onResize?.(this.cols, this.rows);
    }
    if (this.#frame !== 0) cancelAnimationFrame(this.#frame);
    this.#frame = 0;
    if (this.#blinkTimer !== undefined) clearTimeout(this.#blinkTimer);
    this.#clearSuppressedText();
    for (const cleanup of this.#cleanups.splice(0)) cleanup();
    this.#disposed = true;
    this.#queue.clear();
    if (this.#floodTimer !== undefined) clearTimeout(this.#floodTimer);
    markFlood(this, false);
    this.#drainChannel?.port1.close();
    this.#drainChannel?.port2.close();
    this.core.dispose();
    for (const element of [this.canvas, this.input, this.scrollbar]) if (element.parentNode === this.#mount) element.remove();
  }
}
