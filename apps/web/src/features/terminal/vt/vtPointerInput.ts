import { isTerminalLinkActivation, terminalLinkAtPositionWithRange } from "../../../lib/terminalLinks.ts";
import type { VtTerminalCore } from "./vtTerminalCore.ts";
import type { VtCellMetrics, VtLinkRange } from "./vtRenderer.ts";
import type { VtMouseAction, VtPoint, VtRow } from "./vtTypes.ts";
import { TERMINAL_CONTENT_INSET } from "./terminalSurface.logic.ts";
import {
  TERMINAL_AUTOSCROLL_MS,
  advanceTerminalSelectionClickSequence,
  shouldReportTerminalMouse,
  shouldShowTerminalLinkHover,
  terminalGridCellAt,
  terminalGridCellClamped,
  vtMouseButton,
  vtMouseButtonFromButtons,
  type TerminalClickSequence,
  type TerminalGridGeometry,
} from "./vtPointer.logic.ts";

/** What the pointer side needs of its surface. */
export interface VtPointerHost {
  readonly canvas: HTMLCanvasElement;
  readonly core: VtTerminalCore;
  readonly metrics: VtCellMetrics;
  readonly originY: number;
  readonly cols: number;
  readonly rows: number;
  readonly disposed: boolean;
  /** The rows drawn last, for link lookup (a new snapshot here would take dirty rows from the renderer). */
  readonly visibleRows: readonly VtRow[];
  hoveredLink: VtLinkRange | null;
  readonly options: {
    readonly onData: (data: string) => void;
    readonly onSelectionChange?: () => void;
    readonly onLinkActivate?: (text: string, event: MouseEvent) => void;
  };
  focus(): void;
  invalidate(): void;
  requestRender(): void;
  scrollViewport(rows: number): void;
}

type Listen = <K extends keyof HTMLElementEventMap>(
  target: HTMLElement,
  type: K,
  handler: (event: HTMLElementEventMap[K]) => void,
  options?: AddEventListenerOptions,
) => void;

type SelectionMode = "cell" | "word" | "line";
type ScreenRange = { start: VtPoint; end: VtPoint };

const platform = (): string => (typeof navigator !== "undefined" ? navigator.platform : "");

const modifierBits = (event: MouseEvent): number =>
  (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0) | (event.metaKey ? 8 : 0);

/** Pointer input of the terminal surface: mouse reports, link gestures and selection by cell, word or line. */
export class VtPointerInput {
  readonly #host: VtPointerHost;
  #selectionEnd: VtPoint | null = null;
  #anchorScreen: VtPoint | null = null;
  #endScreen: VtPoint | null = null;
  #mode: SelectionMode = "cell";
  #base: ScreenRange | null = null;
  #moved = false;
  #clicks: TerminalClickSequence | null = null;
  #autoscroll: ReturnType<typeof setInterval> | undefined;
  #autoscrollDirection = 0;
  #lastDrag: { x: number; y: number } | null = null;
  #reportingPointer: number | null = null;
  #reportingButton: number | null = null;
  #linkPointer: number | null = null;
  #hoverPointer: { x: number; y: number } | null = null;
  #hoverText: string | null = null;
  #linkModifier = false;

  constructor(host: VtPointerHost) {
    this.#host = host;
  }

  listen(on: Listen): void {
    const canvas = this.#host.canvas;
    on(canvas, "pointerdown", (event) => this.#down(event));
    on(canvas, "pointermove", (event) => this.#move(event));
    on(canvas, "pointerup", (event) => this.#up(event, false));
    on(canvas, "pointercancel", (event) => this.#up(event, true));
    on(canvas, "pointerleave", () => {
      this.#hoverPointer = null;
      this.#setHover(null, null);
    });
    on(canvas, "contextmenu", (event) => {
      if (shouldReportTerminalMouse(this.#host.core.isMouseTracking(), event)) event.preventDefault();
    });
    on(canvas, "mousedown", (event) => {
      if (event.button !== 0) return;
      // The hidden input keeps the focus.
      event.preventDefault();
      this.#host.focus();
    });
  }

  #grid(): TerminalGridGeometry {
    const rect = this.#host.canvas.getBoundingClientRect();
    return {
      left: rect.left,
      top: rect.top,
      inset: TERMINAL_CONTENT_INSET,
      originY: this.#host.originY,
      cellWidth: this.#host.metrics.width,
      cellHeight: this.#host.metrics.height,
      cols: this.#host.cols,
      rows: this.#host.rows,
    };
  }

  #report(action: VtMouseAction, button: number | null, event: MouseEvent): void {
    const host = this.#host;
    const rect = host.canvas.getBoundingClientRect();
    const data = host.core.encodeMouse({
      action,
      button,
      mods: modifierBits(event),
      x: Math.max(0, event.clientX - rect.left),
      y: Math.max(0, event.clientY - rect.top),
      width: rect.width,
      height: rect.height,
      cellWidth: host.metrics.width,
      cellHeight: host.metrics.height,
      paddingLeft: TERMINAL_CONTENT_INSET,
      paddingRight: TERMINAL_CONTENT_INSET,
      paddingTop: host.originY,
      paddingBottom: Math.max(0, rect.height - host.originY - host.rows * host.metrics.height),
      anyButtonPressed: event.buttons !== 0,
    });
    if (data !== "") host.options.onData(data);
  }

  reportsMouse(event: MouseEvent): boolean {
    return shouldReportTerminalMouse(this.#host.core.isMouseTracking(), event);
  }

  /** One wheel press per row: button 4 up, 5 down. */
  sendWheel(event: WheelEvent, rows: number): void {
    for (let i = 0; i < Math.abs(rows); i += 1) this.#report("press", rows < 0 ? 4 : 5, event);
  }

  #down(event: PointerEvent): void {
    const host = this.#host;
    host.focus();
    if (shouldReportTerminalMouse(host.core.isMouseTracking(), event)) {
      const button = vtMouseButton(event.button);
      if (button === null) return;
      event.preventDefault();
      event.stopPropagation();
      this.#setHover(null, null);
      this.#reportingPointer = event.pointerId;
      this.#reportingButton = button;
      this.#report("press", button, event);
      host.canvas.setPointerCapture?.(event.pointerId);
      return;
    }
    if (event.button !== 0) return;
    if (isTerminalLinkActivation(event, platform())) {
      event.preventDefault();
      event.stopPropagation();
      this.#linkPointer = event.pointerId;
      host.canvas.setPointerCapture?.(event.pointerId);
      return;
    }
    this.#setHover(null, null);
    const cell = terminalGridCellClamped(this.#grid(), event.clientX, event.clientY);
    this.#moved = false;
    this.#clicks = advanceTerminalSelectionClickSequence(this.#clicks, { time: event.timeStamp, x: event.clientX, y: event.clientY });
    this.#mode = this.#clicks.count >= 3 ? "line" : this.#clicks.count === 2 ? "word" : "cell";
    const range = this.#mode === "line" ? host.core.selectLine(cell.x, cell.y) : this.#mode === "word" ? host.core.selectWord(cell.x, cell.y) : null;
    if (range) {
      this.#base = range.screen;
      this.#selectionEnd = range.viewport.end;
      this.#anchorScreen = range.screen.start;
      this.#endScreen = range.screen.end;
      host.options.onSelectionChange?.();
    } else {
      this.#mode = "cell";
      this.#base = null;
      this.#selectionEnd = cell;
      const screen = host.core.viewportPointToScreen(cell.x, cell.y);
      this.#anchorScreen = screen;
      this.#endScreen = screen;
      if (screen) host.core.setSelection({ ...screen, space: "screen" }, { ...screen, space: "screen" });
      else host.core.setSelection(cell, cell);
    }
    host.invalidate();
    host.canvas.setPointerCapture?.(event.pointerId);
  }

  #move(event: PointerEvent): void {
    const host = this.#host;
    if (event.pointerId === this.#linkPointer) return;
    if (event.pointerId === this.#reportingPointer || (host.core.isMouseAnyEventTracking() && shouldReportTerminalMouse(true, event))) {
      event.preventDefault();
      this.#hoverPointer = { x: event.clientX, y: event.clientY };
      this.updateLinkModifier(event);
      this.#setHover(null, null);
      this.#report("motion", vtMouseButtonFromButtons(event.buttons), event);
      return;
    }
    if (!this.#anchorScreen || !host.canvas.hasPointerCapture?.(event.pointerId)) {
      this.#hoverPointer = { x: event.clientX, y: event.clientY };
      this.updateLinkModifier(event);
      this.refreshHover();
      return;
    }
    this.#setHover(null, null);
    this.#lastDrag = { x: event.clientX, y: event.clientY };
    const rect = host.canvas.getBoundingClientRect();
    this.#setAutoscroll(event.clientY < rect.top ? -1 : event.clientY > rect.bottom ? 1 : 0);
    const cell = terminalGridCellClamped(this.#grid(), event.clientX, event.clientY);
    if (this.#selectionEnd && cell.x === this.#selectionEnd.x && cell.y === this.#selectionEnd.y) return;
    this.#extend(event.clientX, event.clientY);
  }

  #extend(clientX: number, clientY: number): void {
    const host = this.#host;
    if (!this.#anchorScreen) return;
    const cell = terminalGridCellClamped(this.#grid(), clientX, clientY);
    this.#moved = true;
    this.#selectionEnd = cell;
    const range =
      this.#mode === "word" ? host.core.selectWord(cell.x, cell.y) : this.#mode === "line" ? host.core.selectLine(cell.x, cell.y) : null;
    const point = host.core.viewportPointToScreen(cell.x, cell.y);
    if (!point) return;
    const base = this.#base;
    const before = base !== null && (point.y < base.start.y || (point.y === base.start.y && point.x < base.start.x));
    const anchor = base === null ? this.#anchorScreen : before ? base.end : base.start;
    const end = range === null ? point : before ? range.screen.start : range.screen.end;
    this.#anchorScreen = anchor;
    this.#endScreen = end;
    host.core.setSelection({ ...anchor, space: "screen" }, { ...end, space: "screen" });
    host.options.onSelectionChange?.();
    host.invalidate();
  }

  #setAutoscroll(direction: number): void {
    this.#autoscrollDirection = direction;
    if (direction === 0) {
      if (this.#autoscroll !== undefined) clearInterval(this.#autoscroll);
      this.#autoscroll = undefined;
      return;
    }
    if (this.#autoscroll !== undefined) return;
    this.#autoscroll = setInterval(() => {
      if (this.#host.disposed || this.#autoscrollDirection === 0) return this.#setAutoscroll(0);
      this.#host.scrollViewport(this.#autoscrollDirection);
      if (this.#lastDrag) this.#extend(this.#lastDrag.x, this.#lastDrag.y);
    }, TERMINAL_AUTOSCROLL_MS);
  }

  #up(event: PointerEvent, cancelled: boolean): void {
    const host = this.#host;
    this.#setAutoscroll(0);
    if (event.pointerId === this.#linkPointer) {
      event.preventDefault();
      event.stopPropagation();
      this.#linkPointer = null;
      host.canvas.releasePointerCapture?.(event.pointerId);
      if (!cancelled) {
        const link = this.#linkAt(event.clientX, event.clientY);
        if (link) host.options.onLinkActivate?.(link.text, event);
      }
      return;
    }
    if (event.pointerId === this.#reportingPointer) {
      event.preventDefault();
      event.stopPropagation();
      this.#report("release", this.#reportingButton, event);
      this.#reportingPointer = null;
      this.#reportingButton = null;
      host.canvas.releasePointerCapture?.(event.pointerId);
      if (cancelled) this.#setHover(null, null);
      else {
        this.#hoverPointer = { x: event.clientX, y: event.clientY };
        this.updateLinkModifier(event);
        this.refreshHover();
      }
      return;
    }
    if (host.canvas.hasPointerCapture?.(event.pointerId)) host.canvas.releasePointerCapture(event.pointerId);
    if (event.button !== 0) return;
    // A plain click selects nothing.
    if (!this.#moved && this.#mode === "cell") this.clearSelection();
    host.options.onSelectionChange?.();
  }

  #linkAt(clientX: number, clientY: number): { text: string; range: VtLinkRange } | null {
    const cell = terminalGridCellAt(this.#grid(), clientX, clientY);
    if (!cell) return null;
    const uri = this.#host.core.hyperlinkAt(cell.x, cell.y);
    if (uri !== null) return { text: uri, range: { start: cell, end: cell } };
    const rows = this.#host.visibleRows;
    const link = terminalLinkAtPositionWithRange(rows, cell.x, cell.y);
    return link ? { text: link.text, range: link.range } : null;
  }

  updateLinkModifier(event: Pick<MouseEvent, "ctrlKey" | "metaKey">): void {
    const active = isTerminalLinkActivation(event, platform());
    if (active === this.#linkModifier) return;
    this.#linkModifier = active;
    this.refreshHover();
  }

  refreshHover(): void {
    const host = this.#host;
    if (host.disposed || !this.#hoverPointer || !shouldShowTerminalLinkHover(host.core.isMouseTracking(), this.#linkModifier)) {
      this.#setHover(null, null);
      return;
    }
    const link = this.#linkAt(this.#hoverPointer.x, this.#hoverPointer.y);
    this.#setHover(link?.text ?? null, link?.range ?? null);
  }

  #setHover(text: string | null, range: VtLinkRange | null): void {
    const host = this.#host;
    // Asked again by every frame drawn: an inline style written even with its own value is parsed again.
    const cursor = range ? "pointer" : "text";
    if (host.canvas.style.cursor !== cursor) host.canvas.style.cursor = cursor;
    const old = host.hoveredLink;
    const same =
      text === this.#hoverText &&
      ((old === null && range === null) ||
        (old !== null && range !== null && old.start.x === range.start.x && old.start.y === range.start.y && old.end.x === range.end.x && old.end.y === range.end.y));
    if (same) return;
    this.#hoverText = text;
    host.hoveredLink = range;
    host.invalidate();
  }

  onBlur(): void {
    this.#linkModifier = false;
    this.refreshHover();
  }

  selectionScreenRange(): ScreenRange | null {
    if (!this.#anchorScreen || !this.#endScreen || this.#host.core.selectionText() === "") return null;
    return { start: this.#anchorScreen, end: this.#endScreen };
  }

  clearSelection(): void {
    if (!this.#selectionEnd && !this.#anchorScreen && !this.#endScreen && !this.#base) return;
    const host = this.#host;
    host.core.clearSelection();
    this.#selectionEnd = null;
    this.#anchorScreen = null;
    this.#endScreen = null;
    this.#base = null;
    this.#mode = "cell";
    this.#setAutoscroll(0);
    host.options.onSelectionChange?.();
    host.invalidate();
  }

  dispose(): void {
    this.#setAutoscroll(0);
  }
}
