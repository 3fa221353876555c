import { loadVtRuntime, type VtRuntime } from "./vtRuntime.ts";
import { vtKeyForCode, vtUnshiftedCodepoint, loadVtKeyboardLayoutMap, type VtKeyboardLayoutMap } from "./vtKeys.ts";
import { encodeVtMouse, isVtMouseTracking, VT_MOUSE_MODE_NUMBERS, type VtMouseModes } from "./vtMouse.logic.ts";
import { isVtCellSelected, orderVtPoints, vtLineBounds, vtSelectionText, vtWordBounds } from "./vtSelection.logic.ts";
import { blankVtCell, readVtCells, type VtCellReadContext } from "./vtCells.ts";
import { encodeVtPaste } from "./vtPaste.logic.ts";
import { packVtColor, vtCoreColors, vtCoreColorsKey, vtSlotColorMap, type VtCoreColors } from "./vtColors.logic.ts";
import { findOsc8Marks, VtHyperlinkSpans } from "./vtHyperlinks.logic.ts";
import { VtCursorShape } from "./vtCursorShape.logic.ts";
import { VtWrapHistory, vtNextWriteSlice, vtPlainLinesEnd } from "./vtWrapHistory.logic.ts";
import { VT_FULL_RESET, VtFullResetGuard } from "./vtFullReset.logic.ts";
import type {
  VtColor,
  VtKeyAction,
  VtMouseInput,
  VtPoint,
  VtRow,
  VtScrollbar,
  VtSelectionRange,
  VtSnapshot,
  VtSpacedPoint,
  VtTheme,
} from "./vtTypes.ts";
import { VT_SCROLLBACK_LIMIT } from "./vtTypes.ts";

const CELL_BYTES = 16;
// The core limits its history in bytes: about 10,000 rows of 160 columns (a row takes some 14 bytes a cell); rows
// past 10,000 are kept hidden, and a wider terminal keeps fewer.
const SCROLLBACK_BYTES = 24 * 1024 * 1024;
const RESPONSE_BYTES = 256;
const MAX_DIMENSION = 65_535;

// The core's key numbers have no entry for Fn: ours from Fn on are one higher.
const FN_KEY = 146;
const coreKeyNumber = (key: number): number => (key === FN_KEY ? 0 : key > FN_KEY ? key - 1 : key);

// Key encoder options and the terminal modes they follow.
const KEY_OPTION_MODES: readonly (readonly [option: number, mode: number])[] = [
  [0, 1], // application cursor keys
  [1, 66], // application keypad
  [2, 1035], // keypad ignored with Num Lock
  [3, 1036], // Alt sends an escape prefix
];

// DEC private mode of a blinking cursor; the core follows it, and the cursor shape sequence sets it too.
const CURSOR_BLINK_MODE = 12;

// Output that makes the core give screen pages back: a full reset, erasing the scrollback, switching screens.
const PAGE_FREEING = /\x1bc|\x1b\[3J|\x1b\[\?(?:1049|1047|47)[hl]/;
const latin1 = new TextDecoder("latin1");
const textEncoder = new TextEncoder();


/** The keyboard event fields the key encoder reads. */
export interface VtKeyEvent {
  readonly code: string;
  readonly key: string;
  readonly shiftKey: boolean;
  readonly ctrlKey: boolean;
  readonly altKey: boolean;
  readonly metaKey: boolean;
  readonly repeat?: boolean;
  readonly isComposing?: boolean;
  getModifierState?(key: string): boolean;
}

/**
 * One terminal of the core behind plain operations. The core keeps the active screen, the scrollback and the modes;
 * the viewport offset into the scrollback, the selection and mouse reports are kept here, since the published core
 * offers reads of those but not the operations.
 */
export class VtTerminalCore {
  #runtime: VtRuntime | null;
  #terminal = 0;
  #keyEncoder = 0;
  #keyEvent = 0;
  #sizeCell = 0;
  #responseBuffer = 0;
  #viewportBuffer = 0;
  #viewportBufferSize = 0;
  #onPtyData: ((data: string) => void) | null;
  #cellWidth = 1;
  #cellHeight = 1;
  #cols: number;
  #rows: number;
  /** The colours the terminal was created with: the core reports default and palette cells in them. */
  readonly #coreColors: VtCoreColors;
  #theme: VtTheme;
  #slotColors: ReadonlyMap<number, VtColor>;
  /** Rows scrolled up from the bottom. */
  #scrollOffset = 0;
  #rowCache: VtRow[] = [];
  #forceFull = true;
  /** Anchor and end in screen space (row 0 is the oldest scrollback row). */
  #selection: { anchor: VtPoint; end: VtPoint } | null = null;
  #layoutMap: VtKeyboardLayoutMap | null = null;
  readonly #links = new VtHyperlinkSpans();
  readonly #cursorShape = new VtCursorShape();
  readonly #wraps = new VtWrapHistory(VT_SCROLLBACK_LIMIT);
  readonly #resets = new VtFullResetGuard();

  private constructor(runtime: VtRuntime, cols: number, rows: number, theme: VtTheme, onPtyData: (data: string) => void) {
    this.#runtime = runtime;
    this.#cols = cols;
    this.#rows = rows;
    this.#coreColors = vtCoreColors(theme);
    this.#theme = theme;
    this.#slotColors = vtSlotColorMap(this.#coreColors, theme);
    this.#onPtyData = onPtyData;
  }

  static async create(
    cols: number,
    rows: number,
    cellWidth: number,
    cellHeight: number,
    theme: VtTheme,
    onPtyData: (data: string) => void,
    runtime?: VtRuntime,
  ): Promise<VtTerminalCore> {
    const rt = runtime ?? (await loadVtRuntime());
    const core = new VtTerminalCore(rt, clampDimension(cols), clampDimension(rows), theme, onPtyData);
    try {
      core.#build();
      core.resize(cols, rows, cellWidth, cellHeight);
    } catch (error) {
      core.dispose();
      throw error;
    }
    void loadVtKeyboardLayoutMap().then((map) => {
      if (core.#runtime) core.#layoutMap = map;
    });
    return core;
  }

  #colorsKey(): string {
    return vtCoreColorsKey(this.#coreColors);
  }

  #build(): void {
    const rt = this.#rt();
    this.#terminal = rt.takeIdleTerminal(this.#colorsKey());
    if (this.#terminal !== 0) {
      this.#call("ghostty_terminal_write", ...this.#stage(VT_FULL_RESET));
      this.#drainReplies(null);
    } else {
      const config = rt.alloc(80);
      try {
        // Scrollback bytes, foreground, background, cursor, then the 16 palette colours (0: the core's own).
        const view = rt.view(config, 80);
        const colors = this.#coreColors;
        view.setUint32(0, SCROLLBACK_BYTES, true);
        view.setUint32(4, packVtColor(colors.foreground), true);
        view.setUint32(8, packVtColor(colors.background), true);
        view.setUint32(12, packVtColor(colors.cursor), true);
        colors.palette.forEach((color, index) => view.setUint32(16 + index * 4, packVtColor(color), true));
        this.#terminal = rt.call("ghostty_terminal_new_with_config", this.#cols, this.#rows, config);
      } finally {
        rt.free(config, 80);
      }
    }
    if (this.#terminal === 0) throw new Error("The terminal core could not create a terminal");
    this.#keyEncoder = this.#newObject("ghostty_key_encoder_new", "key encoder");
    this.#keyEvent = this.#newObject("ghostty_key_event_new", "key event");
    this.#sizeCell = rt.call("ghostty_wasm_alloc_usize");
    if (this.#sizeCell === 0) throw new Error("The terminal core could not allocate a size cell");
    this.#responseBuffer = rt.alloc(RESPONSE_BYTES);
  }

  #newObject(fn: string, what: string): number {
    const rt = this.#rt();
    const slot = rt.allocOpaque();
    try {
      const result = rt.call(fn, 0, slot);
      if (result !== 0) throw new Error(`The terminal core could not create a ${what} (result ${result})`);
      return rt.readPointer(slot);
    } finally {
      rt.freeOpaque(slot);
    }
  }

  #rt(): VtRuntime {
    if (!this.#runtime) throw new Error("The terminal core was disposed");
    return this.#runtime;
  }

  #call(fn: string, ...args: number[]): number {
    return this.#rt().call(fn, this.#terminal, ...args);
  }

  #mode(mode: number): boolean {
    return this.#call("ghostty_terminal_get_mode", mode, 0) !== 0;
  }

  /** Rows of history the core keeps beyond the row limit, not shown: its own limit is in bytes. */
  #hiddenHistory(): number {
    return Math.max(0, this.#call("ghostty_terminal_get_scrollback_length") - VT_SCROLLBACK_LIMIT);
  }

  #scrollbackLength(): number {
    return Math.min(VT_SCROLLBACK_LIMIT, Math.max(0, this.#call("ghostty_terminal_get_scrollback_length")));
  }

  write(output: string | Uint8Array): void {
    this.#rt();
    const data = this.#resets.next(output);
    if (data.length === 0) return;
    const text = typeof data === "string" ? data : latin1.decode(data);
    this.#cursorShape.feed(text);
    const marks = findOsc8Marks(text);
    let pushed = 0;
    if (marks.length === 0) pushed += this.#writeRaw(data);
    else {
      // Each link's ends are taken where the cursor stands when the core has read its sequence.
      let from = 0;
      for (const mark of marks) {
        pushed += this.#writeRaw(data.slice(from, mark.end));
        from = mark.end;
        const cursor = this.#screenCursor();
        if (mark.uri !== null) this.#links.open(mark.uri, cursor);
        else this.#links.close(cursor, this.#cols);
      }
      pushed += this.#writeRaw(data.slice(from));
    }
    // A viewport scrolled into the history stays on the same rows while output arrives below (also once the history
    // is full and its count no longer grows).
    if (this.#scrollOffset > 0) {
      this.#scrollOffset = Math.min(this.#scrollbackLength(), this.#scrollOffset + pushed);
      this.#forceFull = true;
    }
    if (PAGE_FREEING.test(text)) this.#rt().scrubFreedPages();
    this.#drainReplies(this.#onPtyData);
  }

  #writeBuffer = 0;
  #writeBufferSize = 0;

  /** Feeds bytes to the core; returns how many rows they pushed into the history. */
  #writeRaw(data: string | Uint8Array): number {
    const rt = this.#rt();
    if (data.length === 0) return 0;
    // Text is encoded straight into the core's memory (no UTF-8 copy on the page's heap); a UTF-16 unit takes at
    // most three bytes.
    const room = typeof data === "string" ? data.length * 3 : data.length;
    if (this.#writeBufferSize < room) {
      rt.free(this.#writeBuffer, this.#writeBufferSize);
      this.#writeBuffer = 0;
      this.#writeBufferSize = Math.max(4096, room);
      this.#writeBuffer = rt.alloc(this.#writeBufferSize);
    }
    let length = data.length;
    if (typeof data === "string") length = textEncoder.encodeInto(data, rt.bytes(this.#writeBuffer, room)).written;
    else rt.bytes(this.#writeBuffer, length).set(data);
    // In slices that can each push at most a screen's rows into the history, reading the screen's wrap flags between
    // them, so every row that leaves the screen takes its flag along (see vtWrapHistory.logic.ts); a run of short
    // whole lines, which cannot wrap, goes in one slice. Each slice costs a count of the history, which is slow.
    const budget = Math.max(1, this.#rows - 1);
    let pushed = 0;
    let history = this.#call("ghostty_terminal_get_scrollback_length");
    this.#readScreenWraps();
    for (let start = 0; start < length; ) {
      // A fresh view each time: the core's memory may grow while it writes, which detaches older views.
      const view = rt.bytes(this.#writeBuffer, length);
      const plain = vtPlainLinesEnd(view, start, this.#cols);
      const slice = plain.end > start ? plain : vtNextWriteSlice(view, start, this.#cols, budget);
      // Short lines move the cursor down by their line feeds and scroll once it reaches the bottom row. Reading the
      // cursor is slow, so only a run that can move more than a screen (and hide a dropped page) does.
      let least = 0;
      if (slice === plain && plain.lineFeeds > budget) {
        this.#call("ghostty_render_state_update");
        least = Math.max(0, plain.lineFeeds - Math.max(0, this.#rows - 1 - this.#call("ghostty_render_state_get_cursor_y")));
      }
      this.#call("ghostty_terminal_write", this.#writeBuffer + start, slice.end - start);
      start = slice.end;
      const next = this.#call("ghostty_terminal_get_scrollback_length");
      // A history at the core's byte limit drops its oldest page and its count falls by the page's rows: then the
      // line feeds tell the rows.
      const rows = next >= history + least ? next - history : least > 0 ? least : slice.lineFeeds;
      history = next;
      if (rows > 0) this.#wraps.scrolled(rows);
      pushed += rows;
      if (start < length) this.#readScreenWraps();
    }
    return pushed;
  }

  #readScreenWraps(): void {
    const flags: boolean[] = [];
    for (let row = 0; row < this.#rows; row += 1) flags.push(this.#call("ghostty_terminal_is_row_wrapped", row) !== 0);
    this.#wraps.setScreen(flags);
  }

  /** The cursor in screen space (row 0 is the oldest scrollback row). */
  #screenCursor(): VtPoint {
    this.#call("ghostty_render_state_update");
    return {
      x: this.#call("ghostty_render_state_get_cursor_x"),
      y: this.#scrollbackLength() + this.#call("ghostty_render_state_get_cursor_y"),
    };
  }

  /** Replies the core produced for queries in the output (cursor position, device attributes). */
  #drainReplies(deliver: ((data: string) => void) | null): void {
    const rt = this.#rt();
    while (this.#call("ghostty_terminal_has_response") !== 0) {
      const length = this.#call("ghostty_terminal_read_response", this.#responseBuffer, RESPONSE_BYTES);
      if (length <= 0) break;
      const text = rt.decode(this.#responseBuffer, length);
      if (deliver) deliver(text);
    }
  }

  resetAndWrite(text: string): void {
    this.#rt();
    this.#call("ghostty_terminal_write", ...this.#stage(VT_FULL_RESET));
    this.#rt().scrubFreedPages();
    this.#drainReplies(null);
    this.#resets.clear();
    this.#scrollOffset = 0;
    this.#selection = null;
    this.#links.clear();
    this.#cursorShape.reset();
    this.#wraps.clear();
    this.#rowCache = [];
    this.#forceFull = true;
    this.replay(text);
  }

  /** Writes replayed history: it must not answer its old queries to the live program. */
  replay(data: string | Uint8Array): void {
    this.#rt();
    if (data.length === 0) return;
    const writer = this.#onPtyData;
    this.#onPtyData = null;
    try {
      this.write(data);
      this.#drainReplies(null);
    } finally {
      if (this.#runtime) this.#onPtyData = writer;
    }
  }

  #staged = 0;
  #stagedSize = 0;
  #stage(text: string): [number, number] {
    const rt = this.#rt();
    const bytes = new TextEncoder().encode(text);
    if (this.#stagedSize < bytes.length) {
      rt.free(this.#staged, this.#stagedSize);
      this.#staged = rt.alloc(bytes.length);
      this.#stagedSize = bytes.length;
    }
    rt.bytes(this.#staged, bytes.length).set(bytes);
    return [this.#staged, bytes.length];
  }

  resize(cols: number, rows: number, cellWidth: number, cellHeight: number): void {
    this.#rt();
    const columnsChanged = clampDimension(cols) !== this.#cols;
    const history = this.#call("ghostty_terminal_get_scrollback_length");
    if (!columnsChanged) this.#readScreenWraps();
    this.#cols = clampDimension(cols);
    this.#rows = clampDimension(rows);
    this.#cellWidth = Math.max(1, Math.round(cellWidth) || 1);
    this.#cellHeight = Math.max(1, Math.round(cellHeight) || 1);
    this.#call("ghostty_terminal_resize", this.#cols, this.#rows);
    // A height change moves rows between the screen and the history as they are. A width change rewraps every
    // line, history too, and the core does not tell where: the kept flags no longer fit and are dropped.
    if (columnsChanged) this.#wraps.clear();
    else {
      const moved = this.#call("ghostty_terminal_get_scrollback_length") - history;
      if (moved > 0) this.#wraps.scrolled(moved);
      else if (moved < 0) this.#wraps.restored(-moved);
    }
    this.#rt().scrubFreedPages();
    this.#scrollOffset = Math.min(this.#scrollOffset, this.#scrollbackLength());
    this.#forceFull = true;
  }

  get cellWidth(): number {
    return this.#cellWidth;
  }

  get cellHeight(): number {
    return this.#cellHeight;
  }

  setTheme(theme: VtTheme): void {
    this.#rt();
    this.#theme = theme;
    this.#slotColors = vtSlotColorMap(this.#coreColors, theme);
    this.#forceFull = true;
  }

  scroll(delta: number): void {
    this.#rt();
    const max = this.#scrollbackLength();
    const next = Math.min(max, Math.max(0, this.#scrollOffset - Math.trunc(delta)));
    if (next !== this.#scrollOffset) {
      this.#scrollOffset = next;
      this.#forceFull = true;
    }
  }

  scrollToBottom(): void {
    this.#rt();
    if (this.#scrollOffset !== 0) this.#forceFull = true;
    this.#scrollOffset = 0;
  }

  isViewportActive(): boolean {
    this.#rt();
    return this.#scrollOffset === 0;
  }

  scrollbarState(): VtScrollbar | null {
    this.#rt();
    const history = this.#scrollbackLength();
    return { total: history + this.#rows, offset: history - Math.min(history, this.#scrollOffset), len: this.#rows };
  }

  #mouseModes(): VtMouseModes {
    const modes = {} as Record<keyof VtMouseModes, boolean>;
    for (const [name, mode] of Object.entries(VT_MOUSE_MODE_NUMBERS)) modes[name as keyof VtMouseModes] = this.#mode(mode);
    return modes;
  }

  isMouseTracking(): boolean {
    this.#rt();
    return this.#call("ghostty_terminal_has_mouse_tracking") !== 0 || isVtMouseTracking(this.#mouseModes());
  }

  isMouseAnyEventTracking(): boolean {
    this.#rt();
    return this.#mode(VT_MOUSE_MODE_NUMBERS.anyEvent);
  }

  isAlternateScreen(): boolean {
    this.#rt();
    return this.#call("ghostty_terminal_is_alternate_screen") !== 0;
  }

  isApplicationCursorKeys(): boolean {
    this.#rt();
    return this.#mode(1);
  }

  encodeKey(event: VtKeyEvent, action: VtKeyAction = "press"): string {
    const rt = this.#rt();
    const optionCell = rt.alloc(4);
    try {
      for (const [option, mode] of KEY_OPTION_MODES) {
        rt.bytes(optionCell, 1)[0] = this.#mode(mode) ? 1 : 0;
        rt.call("ghostty_key_encoder_setopt", this.#keyEncoder, option, optionCell);
      }
    } finally {
      rt.free(optionCell, 4);
    }
    const ev = this.#keyEvent;
    rt.call("ghostty_key_event_set_action", ev, action === "release" ? 0 : event.repeat ? 2 : 1);
    rt.call("ghostty_key_event_set_key", ev, coreKeyNumber(vtKeyForCode(event.code)));
    let mods = 0;
    if (event.shiftKey) mods |= 1;
    if (event.ctrlKey) mods |= 2;
    if (event.altKey) mods |= 4;
    if (event.metaKey) mods |= 8;
    if (event.getModifierState?.("CapsLock")) mods |= 16;
    if (event.getModifierState?.("NumLock")) mods |= 32;
    rt.call("ghostty_key_event_set_mods", ev, mods);
    rt.call("ghostty_key_event_set_consumed_mods", ev, 0);
    rt.call("ghostty_key_event_set_composing", ev, event.isComposing ? 1 : 0);
    rt.call("ghostty_key_event_set_unshifted_codepoint", ev, vtUnshiftedCodepoint(event, this.#layoutMap));
    const text = event.key.length === 1 ? new TextEncoder().encode(event.key) : null;
    const textPtr = text ? rt.alloc(text.length) : 0;
    try {
      if (text) rt.bytes(textPtr, text.length).set(text);
      rt.call("ghostty_key_event_set_utf8", ev, textPtr, text?.length ?? 0);
      return this.#encodeVariable((buf, len) => rt.call("ghostty_key_encoder_encode", this.#keyEncoder, ev, buf, len, this.#sizeCell));
    } finally {
      rt.call("ghostty_key_event_set_utf8", ev, 0, 0);
      if (text) rt.free(textPtr, text.length);
    }
  }

  /** The core's convention: 0 is success; otherwise a required size above 0 asks for a buffer of that size. */
  #encodeVariable(encode: (buf: number, len: number) => number): string {
    const rt = this.#rt();
    rt.view(this.#sizeCell, 4).setUint32(0, 0, true);
    const first = encode(0, 0);
    const needed = rt.view(this.#sizeCell, 4).getUint32(0, true);
    if (first === 0 || needed === 0) return "";
    const buf = rt.alloc(needed);
    try {
      if (encode(buf, needed) !== 0) return "";
      return rt.decode(buf, Math.min(needed, rt.view(this.#sizeCell, 4).getUint32(0, true)));
    } finally {
      rt.free(buf, needed);
    }
  }

  encodePaste(text: string): string {
    if (text === "") return "";
    this.#rt();
    return encodeVtPaste(text, this.#mode(2004));
  }

  encodeMouse(input: VtMouseInput): string {
    this.#rt();
    return encodeVtMouse(input, this.#mouseModes());
  }

  // --- coordinates -------------------------------------------------------------------------------------------------

  /** Screen row of the viewport's top row. */
  #top(history = this.#scrollbackLength()): number {
    return history - Math.min(history, this.#scrollOffset);
  }

  viewportPointToScreen(x: number, y: number): VtPoint | null {
    this.#rt();
    if (y < 0 || y >= this.#rows || x < 0 || x >= this.#cols) return null;
    return { x, y: this.#top() + y };
  }

  screenPointToViewport(x: number, y: number): VtPoint | null {
    this.#rt();
    const row = y - this.#top();
    if (row < 0 || row >= this.#rows || x < 0 || x >= this.#cols) return null;
    return { x, y: row };
  }

  #toScreen(point: VtSpacedPoint): VtPoint {
    return point.space === "screen" ? { x: point.x, y: point.y } : { x: point.x, y: this.#top() + point.y };
  }

  // --- selection ---------------------------------------------------------------------------------------------------

  setSelection(anchor: VtSpacedPoint, end: VtSpacedPoint): void {
    this.#rt();
    this.#selection = { anchor: this.#toScreen(anchor), end: this.#toScreen(end) };
    this.#forceFull = true;
  }

  selectAll(): void {
    this.#rt();
    const history = this.#scrollbackLength();
    this.#selection = { anchor: { x: 0, y: 0 }, end: { x: this.#cols - 1, y: history + this.#rows - 1 } };
    this.#forceFull = true;
  }

  clearSelection(): void {
    this.#rt();
    if (this.#selection) this.#forceFull = true;
    this.#selection = null;
  }

  selectWord(x: number, y: number): VtSelectionRange | null {
    return this.#selectBounds(vtWordBounds(this.#bufferRowReader(), this.#toScreen({ x, y })));
  }

  selectLine(x: number, y: number): VtSelectionRange | null {
    void x;
    return this.#selectBounds(vtLineBounds(this.#bufferRowReader(), this.#toScreen({ x: 0, y }).y));
  }

  #selectBounds(bounds: { start: VtPoint; end: VtPoint } | null): VtSelectionRange | null {
    if (!bounds) return null;
    this.#selection = { anchor: bounds.start, end: bounds.end };
    this.#forceFull = true;
    const start = this.screenPointToViewport(bounds.start.x, bounds.start.y);
    const end = this.screenPointToViewport(bounds.end.x, bounds.end.y);
    if (!start || !end) return null;
    return { viewport: { start, end }, screen: { start: bounds.start, end: bounds.end } };
  }

  selectionText(): string {
    this.#rt();
    if (!this.#selection) return "";
    const [start, end] = orderVtPoints(this.#selection.anchor, this.#selection.end);
    return vtSelectionText(this.#bufferRowReader(), start, end);
  }

  hasSelection(): boolean {
    this.#rt();
    return this.#selection !== null;
  }

  hyperlinkAt(x: number, y: number): string | null {
    this.#rt();
    const point = this.viewportPointToScreen(x, y);
    if (!point) return null;
    // Only cells the core still marks as linked: erased or overwritten text no longer is.
    if (!this.#bufferRowReader()(point.y)?.cells[x]?.hyperlink) return null;
    return this.#links.uriAt(point, this.#screenCursor());
  }

  // --- reading rows ------------------------------------------------------------------------------------------------

  #cellContext(): VtCellReadContext {
    return {
      runtime: this.#rt(),
      terminal: this.#terminal,
      slotColors: this.#slotColors,
      foreground: this.#theme.foreground,
      background: this.#theme.background,
    };
  }

  /** Reads the active screen's cells into the scratch buffer; the render state must be up to date. */
  #readViewportCells(): number {
    const rt = this.#rt();
    const size = this.#cols * this.#rows * CELL_BYTES;
    if (this.#viewportBufferSize < size) {
      rt.free(this.#viewportBuffer, this.#viewportBufferSize);
      this.#viewportBuffer = 0;
      this.#viewportBufferSize = 0;
      this.#viewportBuffer = rt.alloc(size);
      this.#viewportBufferSize = size;
    }
    const result = this.#call("ghostty_render_state_get_viewport", this.#viewportBuffer, this.#cols * this.#rows);
    if (result < 0) throw new Error(`The terminal core could not read the screen (result ${result})`);
    return this.#viewportBuffer;
  }

  /** A reader of rows by screen index (scrollback first, then the active screen), for selection and word bounds. */
  #bufferRowReader(): (y: number) => VtRow | null {
    this.#rt();
    this.#call("ghostty_render_state_update");
    const history = this.#scrollbackLength();
    const cells = this.#readViewportCells();
    const cache = new Map<number, VtRow | null>();
    return (y) => {
      if (y < 0 || y >= history + this.#rows) return null;
      let row = cache.get(y);
      if (row === undefined) {
        row = this.#readRow(y, history, cells, null);
        cache.set(y, row);
      }
      return row;
    };
  }

  #readRow(screenY: number, history: number, viewportCells: number, selection: [VtPoint, VtPoint] | null): VtRow {
    const ctx = this.#cellContext();
    const selected = selection ? (x: number) => isVtCellSelected(selection[0], selection[1], x, screenY) : null;
    if (screenY < history) {
      const rt = this.#rt();
      const size = this.#cols * CELL_BYTES;
      const buffer = rt.alloc(size);
      try {
        const offset = screenY + this.#hiddenHistory();
        const count = this.#call("ghostty_terminal_get_scrollback_line", offset, buffer, this.#cols);
        // The newest history row is continued by the screen's top row; older ones by their kept flags.
        const raw = this.#call("ghostty_terminal_get_scrollback_length");
        const distance = raw - 1 - offset;
        const wrapsToNext = distance === 0 ? this.#call("ghostty_terminal_is_row_wrapped", 0) !== 0 : this.#wraps.isContinuation(distance - 1);
        return readVtCells(ctx, buffer, Math.max(0, count), this.#cols, { scrollbackOffset: offset }, selected, this.#wraps.isContinuation(distance), wrapsToNext);
      } finally {
        rt.free(buffer, size);
      }
    }
    const row = screenY - history;
    return readVtCells(
      ctx,
      viewportCells + row * this.#cols * CELL_BYTES,
      this.#cols,
      this.#cols,
      { activeRow: row },
      selected,
      this.#call("ghostty_terminal_is_row_wrapped", row) !== 0,
      row + 1 < this.#rows && this.#call("ghostty_terminal_is_row_wrapped", row + 1) !== 0,
    );
  }

  snapshot(): VtSnapshot {
    this.#rt();
    const level = this.#call("ghostty_render_state_update");
    const cols = Math.max(1, this.#call("ghostty_render_state_get_cols"));
    const rows = Math.max(1, this.#call("ghostty_render_state_get_rows"));
    this.#cols = cols;
    this.#rows = rows;
    const foreground = this.#theme.foreground;
    const background = this.#theme.background;
    let full = this.#forceFull || level === 2;
    if (this.#rowCache.length !== rows || this.#rowCache.some((row) => row.cells.length !== cols)) {
      this.#rowCache = Array.from({ length: rows }, () => blankRow(cols, foreground, background));
      full = true;
    }
    const history = this.#scrollbackLength();
    this.#scrollOffset = Math.min(this.#scrollOffset, history);
    // Scrolled into the history, every active row moves on screen whenever anything changes.
    if (this.#scrollOffset > 0 && level !== 0) full = true;
    const dirtyRows = new Set<number>();
    if (full || level !== 0) {
      const cells = this.#readViewportCells();
      const top = this.#top(history);
      const selection = this.#selection ? orderVtPoints(this.#selection.anchor, this.#selection.end) : null;
      for (let i = 0; i < rows; i += 1) {
        const screenY = top + i;
        const active = screenY - history;
        if (!full && !(active >= 0 && this.#call("ghostty_render_state_is_row_dirty", active) !== 0)) continue;
        this.#rowCache[i] = this.#readRow(screenY, history, cells, selection);
        dirtyRows.add(i);
      }
    }
    this.#call("ghostty_render_state_mark_clean");
    this.#forceFull = false;
    const cursorRow = this.#call("ghostty_render_state_get_cursor_y") + Math.min(history, this.#scrollOffset);
    const inViewport = cursorRow >= 0 && cursorRow < rows;
    const visible = inViewport && this.#call("ghostty_render_state_get_cursor_visible") !== 0;
    return {
      cols,
      rows,
      foreground,
      background,
      cursor: this.#theme.cursor,
      cursorX: inViewport ? this.#call("ghostty_render_state_get_cursor_x") : -1,
      cursorY: inViewport ? cursorRow : -1,
      cursorVisible: visible,
      cursorBlinking: this.#cursorShape.blinkSetByProgram ? this.#mode(CURSOR_BLINK_MODE) : true,
      cursorStyle: this.#cursorShape.style,
      dirtyRows,
      rowData: this.#rowCache,
    };
  }

  dispose(): void {
    const rt = this.#runtime;
    if (!rt) return;
    this.#onPtyData = null;
    rt.free(this.#viewportBuffer, this.#viewportBufferSize);
    rt.free(this.#writeBuffer, this.#writeBufferSize);
    rt.free(this.#responseBuffer, RESPONSE_BYTES);
    if (this.#sizeCell !== 0) rt.call("ghostty_wasm_free_usize", this.#sizeCell);
    if (this.#keyEvent !== 0) rt.call("ghostty_key_event_free", this.#keyEvent);
    if (this.#keyEncoder !== 0) rt.call("ghostty_key_encoder_free", this.#keyEncoder);
    if (this.#terminal !== 0) {
      rt.call("ghostty_terminal_write", this.#terminal, ...this.#stage(VT_FULL_RESET));
      rt.scrubFreedPages();
      this.#drainReplies(null);
      rt.keepIdleTerminal(this.#colorsKey(), this.#terminal);
      this.#terminal = 0;
    }
    rt.free(this.#staged, this.#stagedSize);
    this.#runtime = null;
    this.#rowCache = [];
  }
}

const clampDimension = (value: number): number =>
  Math.min(MAX_DIMENSION, Math.max(1, Number.isFinite(value) ? Math.floor(value) : 1));

const blankRow = (cols: number, foreground: VtColor, background: VtColor): VtRow => {
  const cell = blankVtCell(foreground, background);
  return { cells: Array.from({ length: cols }, () => cell), text: "", isWrapContinuation: false, wrapsToNext: false };
};
