// The diff body drawn as our own rows, stacked or split: every row's height is known before it is drawn (a wrapped line's from
// its characters and the font's measured cell), so the rows in view are found by arithmetic and only they are in the
// document. Row elements are kept and reused as the view scrolls (a row that
// leaves takes the place of one that enters, with its text and tokens replaced), each row contained so laying it
// out never touches another. Tokens are the highlighting workers' output for the whole file, asked for the files in
// view first and for the rest when the page is idle (a long new file a window of lines at a time, those in view first).
import type { FileDiffMetadata, SelectedLineRange } from "@pierre/diffs";
import { createEffect, on, onCleanup, onMount, untrack, type JSX } from "solid-js";
import { buildFileDiffRenderKey, diffChangeTone, resolveFileDiffPath } from "../../lib/diffRendering.ts";
import type { DiffThemeName } from "../../lib/syntaxThemes.ts";
import { createFileTypeIconElement } from "../../ui/fileIcons/FileTypeIcon.tsx";
import type { DiffCommentAnnotation } from "./annotatableCodeView.logic.ts";
import { diffCollapseButton } from "./diffCollapseButton.ts";
import { buildDiffRows, DIFF_ROW_HEIGHT, extendRowSelection, rowAtOffset, rowPoint, stickyHeaderAt, stripLineBreak, type DiffLineKind, type DiffRow, type DiffRowLayout, type DiffSide, type LineRow, type RowSelection } from "./diffRows.logic.ts";
import { foregroundTokenStyle, OUT_OF_SIGHT, packedLineTokenRuns, runsWithinColumns, themeForeground, type TokenRun } from "./diffTokenRuns.logic.ts";
import type { HighlightedFile, HighlightedLines } from "./diffTokenWorkers.ts";
import { lineWindow, nextWindow, windowCount, windowedSide, windowOf } from "./diffLineWindows.logic.ts";
import type { CodeWrapMetrics } from "./diffWrap.logic.ts";
import { diffTokenPool } from "./diffWorkerPool.ts";
import "./diffRows.css";
import { clickedDiffTitlePath } from "./diffPanel.logic.ts";

export interface DiffRowsViewProps {
  readonly files: ReadonlyArray<FileDiffMetadata>;
  readonly collapsedKeys: ReadonlySet<string>;
  readonly theme: DiffThemeName;
  /** Long lines wrap in the view's width (else the view scrolls sideways); read once, when the view mounts. */
  readonly wrap?: boolean | undefined;
  /** The old side's lines beside the new side's, each half of the view; read once, when the view mounts. */
  readonly split?: boolean | undefined;
  /** A file to scroll to the top, asked again for each new request id. */
  readonly reveal: { readonly path: string; readonly requestId: number } | null;
  readonly onTitleClick?: ((path: string) => void) | undefined;
  readonly onCollapseToggle?: ((key: string) => void) | undefined;
  /** Each file's annotations by its render key, drawn under their lines by `renderAnnotation`. */
  readonly annotations?: ReadonlyMap<string, ReadonlyArray<DiffCommentAnnotation>> | undefined;
  readonly renderAnnotation?: ((annotation: DiffCommentAnnotation) => HTMLElement) | undefined;
  /** Pressing line numbers picks lines (a drag or a shift-press extends the pick). */
  readonly enableLineSelection?: boolean | undefined;
  /** Given, the gutter offers a button on the picked lines (else on the line under the pointer) that reports them. */
  readonly onGutterUtilityClick?: ((range: SelectedLineRange, fileDiff: FileDiffMetadata) => void) | undefined;
  /** Receives the function that clears the picked lines. */
  readonly clearSelectionRef?: ((clear: () => void) => void) | undefined;
  readonly class?: string | undefined;
}

/** Rows built past each edge of the view as it is drawn. */
const OVERSCAN_PX = 120;
/**
 * Once the view scrolls, rows this far past the overscan in the way it went are built and laid out while the page is
 * idle, a few at a time, so a wheel notch (about 360 px) lands on rows that are ready instead of laying out twenty
 * new ones in its frame.
 */
const AHEAD_PX = 720;
/**
 * An idle slice keeps this much of its time, builds rows for half of the rest and lays them out once with the other
 * half: each layout of the body places every row it holds, so laying out every few rows cost more than the rows.
 * (Slices sized to fit their time, by what the rows' layout last cost, built fewer rows ahead, and the frames that
 * scroll onto rows not built yet cost more than the slices' overrun.)
 */
const AHEAD_RESERVE_MS = 3;
/**
 * Rows drawn plain whose file's tokens have come take them a few a frame, those in view first: a file's tokens landing
 * would otherwise restyle and lay out every row in view in one frame. A frame gives them this much of its time, their
 * script, style and layout together, and the paint after them the rest.
 */
const UPGRADE_FRAME_MS = 5;
/**
 * What a row costs to draw is mostly its text laid out and its spans styled, several times its script: rows are
 * counted in characters (a split row counts both sides; each line a little more than its text, for its own boxes),
 * and what a character costs is measured on the rows drawn again, starting from this.
 */
const START_MS_PER_CHARACTER = 0.012;
const UPGRADE_LINE_CHARACTERS = 16;
/** Rows measured together hold at least this many characters (fewer say more of the frame's fixed costs than of theirs). */
const MEASURED_CHARACTERS = 400;
/** Characters are measured as runs of this many, for their width to the fraction of a pixel. */
const PROBE_RUN = 16;
/**
 * Unwrapped, a line's tokens are drawn this many cells past the right edge of the view (split: of its half) and its
 * text past them plain, out of sight; the columns drawn grow by this much at a time as the view scrolls sideways.
 */
const TOKEN_COLUMNS_AHEAD = 8;
const TOKEN_COLUMNS_STEP = 8;

// Each distinct token style becomes one class of a shared sheet: spans that share a class share their computed
// style, where inline styles would be parsed and resolved again for every span of every row drawn.
const tokenClasses = new Map<string, string>();
let tokenSheet: CSSStyleSheet | null = null;
const tokenClass = (style: string): string => {
  if (style === OUT_OF_SIGHT) return "diff-row-tail";
  let name = tokenClasses.get(style);
  if (name !== undefined) return name;
  name = `diff-token-${tokenClasses.size}`;
  tokenClasses.set(style, name);
  if (!tokenSheet) {
    const element = document.createElement("style");
    element.dataset.diffTokens = "";
    document.head.append(element);
    tokenSheet = element.sheet;
  }
  tokenSheet?.insertRule(`.${name}{${style}}`, tokenSheet.cssRules.length);
  return name;
};

/** The highlighter's styles of each theme a view has drawn tokens in, for the next view's first rows. */
const knownThemeStyles = new Map<DiffThemeName, string>();

/** A run as a cell draws it: a bare text node (style "") or a span of its style's class around one. */
interface DrawnRun {
  readonly node: Text | HTMLSpanElement;
  readonly text: Text;
  style: string;
  value: string;
}

/**
 * A line's code from its runs: a span of its style's class per styled run, plain runs as bare text. The nodes the
 * cell's last line left are kept where they fit, their text and class rewritten: making and dropping nodes costs more
 * than rewriting them. What each node holds is kept beside it, so nothing is read back from the document (every
 * string read out of it is one more the page makes and collects).
 */
const drawRuns = (code: HTMLElement, drawn: DrawnRun[], runs: ReadonlyArray<TokenRun>) => {
  let at = 0;
  for (const run of runs) {
    const kept = drawn[at];
    if (kept && (kept.style === "") === (run.style === "")) {
      if (kept.style !== run.style) {
        (kept.node as HTMLSpanElement).className = tokenClass(run.style);
        kept.style = run.style;
      }
      if (kept.value !== run.text) {
        kept.text.data = run.text;
        kept.value = run.text;
      }
      at += 1;
      continue;
    }
    const text = document.createTextNode(run.text);
    let node: Text | HTMLSpanElement = text;
    if (run.style !== "") {
      node = document.createElement("span");
      node.className = tokenClass(run.style);
      node.append(text);
    }
    code.insertBefore(node, kept?.node ?? null);
    drawn.splice(at, 0, { node, text, style: run.style, value: run.text });
    at += 1;
  }
  for (let index = at; index < drawn.length; index += 1) drawn[index]!.node.remove();
  drawn.length = at;
};

const SVG = "http://www.w3.org/2000/svg";
/** A small square marking the kind of change: a plus for a new file, a minus for a removed one, a dot otherwise. */
const changeBadge = (tone: "added" | "removed" | "modified"): SVGSVGElement => {
  const svg = document.createElementNS(SVG, "svg");
  svg.setAttribute("viewBox", "0 0 16 16");
  svg.setAttribute("class", `diff-row-badge diff-row-badge-${tone}`);
  svg.setAttribute("aria-hidden", "true");
  const square = document.createElementNS(SVG, "rect");
  for (const [name, value] of [["x", "1.5"], ["y", "1.5"], ["width", "13"], ["height", "13"], ["rx", "3"], ["fill", "none"], ["stroke", "currentColor"], ["stroke-width", "1.5"]]) square.setAttribute(name!, value!);
  const mark = document.createElementNS(SVG, tone === "modified" ? "circle" : "path");
  if (tone === "modified") for (const [name, value] of [["cx", "8"], ["cy", "8"], ["r", "2.5"], ["fill", "currentColor"]]) mark.setAttribute(name!, value!);
  else {
    mark.setAttribute("d", tone === "added" ? "M8 5v6M5 8h6" : "M5 8h6");
    mark.setAttribute("stroke", "currentColor");
    mark.setAttribute("stroke-width", "1.5");
  }
  svg.append(square, mark);
  return svg;
};

/** The file's removed and added line counts, each shown when there are any. */
const lineStat = (fileDiff: FileDiffMetadata): HTMLElement => {
  let additions = 0;
  let deletions = 0;
  for (const hunk of fileDiff.hunks) {
    additions += hunk.additionLines;
    deletions += hunk.deletionLines;
  }
  const stat = document.createElement("span");
  stat.className = "diff-row-stat";
  if (deletions > 0) stat.append(Object.assign(document.createElement("span"), { className: "diff-row-stat-deletions", textContent: `-${deletions}` }));
  if (additions > 0) stat.append(Object.assign(document.createElement("span"), { className: "diff-row-stat-additions", textContent: `+${additions}` }));
  return stat;
};

/** A file's tokens, and its lines' runs made from them so far. */
interface FileTokens {
  /** The whole file's, or none for a file highlighted in windows of its one side's lines (`side`). */
  readonly result: HighlightedFile | null;
  readonly side: DiffSide | null;
  /** That side's windows come so far, by their index. */
  readonly windows: Array<HighlightedLines | undefined>;
  readonly plainStyle: string | null;
  readonly deletionRuns: Array<ReadonlyArray<TokenRun> | undefined>;
  readonly additionRuns: Array<ReadonlyArray<TokenRun> | undefined>;
  /** Unwrapped, each line's runs as last drawn within the token columns, by their count. */
  readonly deletionCuts: Array<CutRuns | undefined>;
  readonly additionCuts: Array<CutRuns | undefined>;
}

interface CutRuns {
  readonly columns: number;
  readonly runs: ReadonlyArray<TokenRun>;
}

type PooledKind = Exclude<DiffRow["kind"], "annotation" | "gap">;
const POOLED_KINDS: ReadonlyArray<PooledKind> = ["header", "separator", "line", "split"];

/** A line as a row draws it: the whole row stacked, each half split. */
interface LineCell {
  readonly element: HTMLElement;
  readonly number: Text;
  /** The number's text as drawn. */
  numberText: string;
  readonly code: HTMLElement;
  /** The code's runs as drawn. */
  readonly drawn: DrawnRun[];
  /** Its kind of line as drawn ("empty": the side of a split row that has no line). */
  lineType: string;
}

const lineTypeOf = (line: DiffLineKind | null) => (line === null ? "empty" : line === "context" ? "context" : line === "addition" ? "change-addition" : "change-deletion");

interface RowElement {
  readonly element: HTMLDivElement;
  readonly kind: PooledKind;
  /** The row shown, and whether its tokens were drawn (false: plain text waiting for them). */
  index: number;
  highlighted: boolean;
  /** The visual lines it is tall. */
  lines: number;
  /** Whether it shows as picked, and its lines: one stacked, the old side and the new split (none for other rows). */
  selected: boolean;
  /** The token columns it was drawn with, by their count of changes (see `tokenColumns`). */
  columns: number;
  readonly cells: ReadonlyArray<LineCell>;
}

export function DiffRowsView(props: DiffRowsViewProps): JSX.Element {
  let scroller!: HTMLDivElement;
  let body!: HTMLDivElement;
  let sticky!: HTMLDivElement;
  let probe!: HTMLDivElement;
  onMount(() => {
    const pool = diffTokenPool(untrack(() => props.theme));
    // the first files are asked for in this view's theme
    pool?.setTheme(untrack(() => props.theme));
    let layout: DiffRowLayout = { rows: [], offsets: new Float64Array(1), headerRows: [], longestLine: 0, numberDigits: 1 };
    let files: ReadonlyArray<FileDiffMetadata> = [];
    const tokens = new Map<number, FileTokens>();
    const shown = new Map<number, RowElement>();
    const free: Record<PooledKind, RowElement[]> = { header: [], separator: [], line: [], split: [] };
    let disposed = false;
    let stickyFile = -1;


    // Wrapping: the code font's cell is measured in the probe, again when it changes (a font that loads late, a new
    // size); so is each other character the diff holds, once (fallback fonts draw wide characters and emoji at
    // widths of their own), all of a layout's new ones in one pass. The code column is a whole number of cells wide,
    // with half a cell to spare so the drawn wrapping never differs from the counted one by a rounding.
    const wrap = untrack(() => props.wrap === true);
    const split = untrack(() => props.split === true);
    // Split and unwrapped, each half's code scrolls sideways on its own, by its scroll bar under the view (or a
    // sideways wheel over the half): a shift written once on the body moves every drawn line of that side.
    const sideScroll = split && !wrap;
    const sideBars = sideScroll ? (["deletions", "additions"] as const).map((side) => {
      const bar = document.createElement("div");
      bar.className = "diff-split-bar";
      bar.dataset.side = side;
      bar.append(document.createElement("div"));
      bar.addEventListener("scroll", () => {
        body.style.setProperty(`--diff-split-x-${side}`, `${bar.scrollLeft}px`);
        markShifted();
        // more of the side's lines in sight may need their tokens
        scheduleDraw();
      }, { passive: true });
      return bar;
    }) : [];
    /** Each side's code is shifted only while its bar is scrolled (see diffRows.css). */
    const markShifted = () => {
      sideBars.forEach((bar, side) => {
        const name = side === 0 ? "data-shifted-deletions" : "data-shifted-additions";
        if (body.hasAttribute(name) !== bar.scrollLeft > 0) body.toggleAttribute(name, bar.scrollLeft > 0);
      });
    };
    if (sideScroll) {
      const bars = document.createElement("div");
      bars.className = "diff-split-bars";
      bars.append(...sideBars);
      scroller.append(bars);
    }
    let cell = 0;
    let wrapWidth = 0;
    // Unwrapped, the cells of each side's lines drawn with tokens (the old side's first, split; stacked both alike),
    // counted from the line's start; `columnsChanged` counts their changes, so a row knows it was drawn with fewer.
    const tokenColumns = [0, 0];
    let columnsChanged = 0;
    const columnsInSight = (side: number): number => {
      if (!(cell > 0)) return Number.POSITIVE_INFINITY;
      const width = split ? scroller.clientWidth / 2 : scroller.clientWidth;
      const left = sideScroll ? sideBars[side]!.scrollLeft : scroller.scrollLeft;
      // a line's code starts past its number and the padding
      return Math.ceil((left + width) / cell) - (layout.numberDigits + 4) + TOKEN_COLUMNS_AHEAD;
    };
    /** The token columns grown to what is in sight; they never shrink while the diff stays. */
    const widenTokenColumns = () => {
      if (wrap) return;
      for (let side = 0; side < 2; side += 1) {
        const needed = columnsInSight(side);
        if (needed <= tokenColumns[side]!) continue;
        tokenColumns[side] = Math.ceil(needed / TOKEN_COLUMNS_STEP) * TOKEN_COLUMNS_STEP;
        columnsChanged += 1;
      }
    };
    const glyphWidths = new Map<string, number>();
    const unmeasured = new Set<string>();
    const glyph = (grapheme: string): number => {
      const width = glyphWidths.get(grapheme);
      if (width !== undefined) return width;
      unmeasured.add(grapheme);
      return cell;
    };
    const measureRuns = (samples: ReadonlyArray<string>): number[] => {
      const spans = samples.map((sample) => Object.assign(document.createElement("span"), { textContent: sample.repeat(PROBE_RUN) }));
      probe.append(...spans);
      const widths = spans.map((span) => span.getBoundingClientRect().width / PROBE_RUN);
      for (const span of spans) span.remove();
      return widths;
    };
    const measureCell = () => {
      const measured = probe.firstElementChild!.getBoundingClientRect().width / PROBE_RUN;
      if (measured === cell) return;
      cell = measured;
      glyphWidths.clear();
    };
    measureCell();
    /**
     * The code column for a gutter of `numberDigits`: what is left of the view (split: of its half) after the number
     * and the padding.
     */
    const wrapIn = (numberDigits: number): CodeWrapMetrics | null => {
      if (!wrap || !(cell > 0)) return null;
      const room = (split ? scroller.clientWidth / 2 : scroller.clientWidth) - (numberDigits + 4) * cell;
      const columns = Math.max(1, Math.floor((room - cell / 2) / cell));
      return { cell, width: columns * cell + cell / 2, glyph };
    };
    const layoutRows = (): DiffRowLayout => {
      const collapsed = untrack(() => props.collapsedKeys);
      const build = () =>
        buildDiffRows(
          files,
          (file) => collapsed.has(buildFileDiffRenderKey(file)),
          annotationRows(),
          (digits) => {
            const metrics = wrapIn(digits);
            wrapWidth = metrics?.width ?? 0;
            return metrics;
          },
          split,
        );
      const built = build();
      if (unmeasured.size === 0) return built;
      // characters not seen before were counted a cell wide: measured now, the lines are counted again
      const samples = [...unmeasured];
      unmeasured.clear();
      measureRuns(samples).forEach((width, index) => glyphWidths.set(samples[index]!, width));
      return build();
    };
    /**
     * The runs of a file's line (of its deletion lines or its addition lines), made from its tokens the first time it
     * is drawn and kept while the file's tokens stay.
     */
    const lineRuns = (file: number, deletion: boolean, index: number): ReadonlyArray<TokenRun> | undefined => {
      const fileTokens = tokens.get(file);
      if (!fileTokens) return undefined;
      const made = deletion ? fileTokens.deletionRuns : fileTokens.additionRuns;
      let runs = made[index];
      if (runs) return runs;
      const { result } = fileTokens;
      if (result) runs = packedLineTokenRuns(deletion ? result.deletionLines : result.additionLines, index, fileTokens.plainStyle);
      else if (deletion === (fileTokens.side === "deletions")) {
        const window = fileTokens.windows[windowOf(index)];
        if (window) runs = packedLineTokenRuns(window.lines, index - window.tokenizeFrom, fileTokens.plainStyle);
      }
      if (runs) made[index] = runs;
      return runs;
    };

    /**
     * Unwrapped, a line's runs within the token columns, kept while they stay: a row drawn again with the same line
     * (scrolled back to) hands the page the very strings it has drawn before, not new copies of them.
     */
    const cutRuns = (file: number, deletion: boolean, index: number, runs: ReadonlyArray<TokenRun>): ReadonlyArray<TokenRun> => {
      const columns = tokenColumns[sideScroll && deletion ? 0 : 1]!;
      const fileTokens = tokens.get(file)!;
      const cuts = deletion ? fileTokens.deletionCuts : fileTokens.additionCuts;
      const known = cuts[index];
      if (known?.columns === columns) return known.runs;
      const cut = runsWithinColumns(runs, columns);
      cuts[index] = { columns, runs: cut };
      return cut;
    };
    /** Whether a line's tokens have come (a file highlighted in windows has them once the line's window has). */
    const lineReady = (file: number, deletion: boolean, index: number): boolean => {
      const fileTokens = tokens.get(file);
      if (!fileTokens) return false;
      if (fileTokens.result || deletion !== (fileTokens.side === "deletions")) return true;
      return fileTokens.windows[windowOf(index)] !== undefined;
    };
    /** Whether a row has all it will get from its file's tokens. */
    const rowReady = (row: DiffRow): boolean => {
      if (row.kind === "line") return lineReady(row.file, row.line === "deletion", row.index);
      if (row.kind === "split") return (!row.left || lineReady(row.file, true, row.left.index)) && (!row.right || lineReady(row.file, false, row.right.index)) && tokens.has(row.file);
      return tokens.has(row.file);
    };

    const fillHeader = (element: HTMLElement, file: number) => {
      const fileDiff = files[file]!;
      const key = buildFileDiffRenderKey(fileDiff);
      const path = resolveFileDiffPath(fileDiff);
      const collapsed = untrack(() => props.collapsedKeys).has(key);
      const tone = diffChangeTone(fileDiff.type);
      const button = diffCollapseButton(path, collapsed, tone, () => props.onCollapseToggle?.(key));
      const title = document.createElement("span");
      title.setAttribute("data-title", "");
      title.textContent = path;
      const children: Node[] = [button];
      const icon = createFileTypeIconElement(path, String(untrack(() => props.theme)).includes("dark") ? "dark" : "light");
      if (icon) children.push(icon);
      children.push(changeBadge(tone), title, lineStat(fileDiff));
      element.replaceChildren(...children);
    };

    const fill = (slot: RowElement, index: number) => {
      const row = layout.rows[index]!;
      const same = slot.index === index;
      slot.index = index;
      slot.columns = columnsChanged;
      const element = slot.element;
      element.style.transform = `translateY(${layout.offsets[index]}px)`;
      if (row.kind === "header") {
        slot.highlighted = true;
        fillHeader(element, row.file);
        return;
      }
      if (row.kind !== "line" && row.kind !== "split") {
        slot.highlighted = true;
        if (row.kind === "annotation" || row.kind === "gap") return;
        element.firstChild!.textContent = `${row.hidden} unmodified line${row.hidden === 1 ? "" : "s"}`;
        return;
      }
      if (slot.lines !== row.lines) {
        slot.lines = row.lines;
        element.style.height = `${row.lines * DIFF_ROW_HEIGHT.line}px`;
      }
      // highlighted: all the row will get from its file's tokens (a line they have no tree for stays plain)
      slot.highlighted = rowReady(row);
      if (row.kind === "line") fillCell(slot.cells[0]!, row.file, row.line, row.line === "deletion", row.index, row.line === "deletion" ? row.oldNumber! : row.newNumber!, same);
      else {
        fillCell(slot.cells[0]!, row.file, row.left?.line ?? null, true, row.left?.index ?? 0, row.left?.number ?? 0, same);
        fillCell(slot.cells[1]!, row.file, row.right?.line ?? null, false, row.right?.index ?? 0, row.right?.number ?? 0, same);
      }
    };
    /** A line drawn into its cell: from the file's deletion lines or its addition lines; `line` null leaves it empty. */
    const fillCell = (cell: LineCell, file: number, line: DiffLineKind | null, deletion: boolean, index: number, number: number, same: boolean) => {
      // only what differs from the cell's last line is written: each write restyles the row
      const lineType = lineTypeOf(line);
      if (cell.lineType !== lineType) {
        cell.lineType = lineType;
        cell.element.dataset.lineType = lineType;
      }
      const numberText = line === null ? "" : String(number);
      if (cell.numberText !== numberText) {
        cell.number.data = numberText;
        cell.numberText = numberText;
      }
      const runs = line === null ? undefined : lineRuns(file, deletion, index);
      // the same row waiting for its file's tokens in a new theme keeps the ones it has
      if (!runs && line !== null && same && cell.drawn.length > 0 && !lineReady(file, deletion, index)) return;
      const highlighted = runs !== undefined || (line === null && tokens.has(file));
      if (cell.element.hasAttribute("data-highlighted") !== highlighted) cell.element.toggleAttribute("data-highlighted", highlighted);
      if (runs) drawRuns(cell.code, cell.drawn, wrap ? runs : cutRuns(file, deletion, index, runs));
      else {
        const fileDiff = files[file]!;
        const text = line === null ? "" : stripLineBreak(deletion ? fileDiff.deletionLines[index] : fileDiff.additionLines[index]);
        drawRuns(cell.code, cell.drawn, text === "" ? [] : [{ style: "", text }]);
      }
    };

    /** What drawing a row's lines again costs, in characters (see START_MS_PER_CHARACTER). */
    const redrawCost = (row: LineRow): number => {
      const fileDiff = files[row.file]!;
      const cost = (deletion: boolean, index: number) => UPGRADE_LINE_CHARACTERS + ((deletion ? fileDiff.deletionLines[index] : fileDiff.additionLines[index])?.length ?? 0);
      if (row.kind === "line") return cost(row.line === "deletion", row.index);
      return (row.left ? cost(true, row.left.index) : 0) + (row.right ? cost(false, row.right.index) : 0);
    };
    /** A line's number and code inside `element`. */
    const makeCell = (element: HTMLElement): LineCell => {
      const numberCell = document.createElement("span");
      numberCell.className = "diff-row-number";
      const number = document.createTextNode("");
      numberCell.append(number);
      const code = document.createElement("span");
      code.className = "diff-row-code";
      if (sideScroll) {
        // the code shifts sideways inside a clip that keeps the number in place
        const clip = document.createElement("span");
        clip.className = "diff-row-clip";
        clip.append(code);
        element.append(numberCell, clip);
      } else element.append(numberCell, code);
      return { element, number, numberText: "", code, drawn: [], lineType: "" };
    };
    const make = (kind: PooledKind): RowElement => {
      const element = document.createElement("div");
      element.className = `diff-row diff-row-${kind}`;
      if (kind === "separator") element.append(document.createElement("span"));
      const cells: LineCell[] = [];
      if (kind === "line") {
        element.classList.add("diff-row-cell");
        cells.push(makeCell(element));
      } else if (kind === "split") {
        for (const side of ["deletions", "additions"] as const) {
          const half = document.createElement("div");
          half.className = "diff-row-cell";
          half.dataset.side = side;
          cells.push(makeCell(half));
          element.append(half);
        }
      }
      body.appendChild(element);
      return { element, kind, index: -1, highlighted: false, lines: 1, selected: false, columns: -1, cells };
    };

    // the way the view last scrolled: 0 until it has, then 1 down or -1 up
    let direction = 0;
    let lastTop = 0;
    /** The rows kept built: those drawn (the view and its overscan) and, once it scrolls, those ahead of it. */
    const keptRows = (top: number, height: number): readonly [number, number] => [
      rowAtOffset(layout.offsets, Math.max(0, top - OVERSCAN_PX - (direction < 0 ? AHEAD_PX : 0))),
      rowAtOffset(layout.offsets, top + height + OVERSCAN_PX + (direction > 0 ? AHEAD_PX : 0)),
    ];
    const markSelected = (slot: RowElement, index: number) => {
      if (slot.kind !== "line" && slot.kind !== "split") return;
      const selected = selection !== null && index >= Math.min(selection.from, selection.to) && index <= Math.max(selection.from, selection.to);
      if (slot.selected !== selected) {
        slot.selected = selected;
        slot.element.toggleAttribute("data-selected-line", selected);
      }
    };
    const draw = () => {
      if (disposed) return;
      const top = scroller.scrollTop;
      const height = scroller.clientHeight;
      if (top !== lastTop) {
        direction = top > lastTop ? 1 : -1;
        lastTop = top;
      }
      widenTokenColumns();
      const count = layout.rows.length;
      const first = count === 0 ? 0 : rowAtOffset(layout.offsets, Math.max(0, top - OVERSCAN_PX));
      const last = count === 0 ? -1 : rowAtOffset(layout.offsets, top + height + OVERSCAN_PX);
      const [keepFirst, keepLast] = count === 0 ? [0, -1] : keptRows(top, height);
      for (const [index, slot] of shown) {
        if (index < keepFirst || index > keepLast) {
          shown.delete(index);
          free[slot.kind].push(slot);
        } else if (index < first || index > last) markSelected(slot, index);
      }
      const upgrades: number[] = [];
      // whether rows were built too (their layout would be counted as the upgrades')
      let filled = false;
      for (let index = first; index <= last; index += 1) {
        const row = layout.rows[index]!;
        const kind = row.kind;
        if (kind === "annotation" || kind === "gap") continue;
        let slot = shown.get(index);
        if (!slot) {
          slot = free[kind].pop() ?? make(kind);
          slot.element.hidden = false;
          fill(slot, index);
          shown.set(index, slot);
          filled = true;
        } else if (slot.columns !== columnsChanged) {
          // drawn with fewer token columns than are now in sight
          fill(slot, index);
          filled = true;
        } else if (!slot.highlighted && rowReady(row)) upgrades.push(index);
        markSelected(slot, index);
      }
      if (upgrades.length > 0) {
        const inView = (index: number) => layout.offsets[index + 1]! > top && layout.offsets[index]! < top + height;
        upgrades.sort((a, b) => Number(inView(b)) - Number(inView(a)) || a - b);
        const started = performance.now();
        const budget = UPGRADE_FRAME_MS / msPerCharacter;
        let characters = 0;
        let upgraded = 0;
        // at least one row a frame, however long its lines
        while (upgraded < upgrades.length) {
          const index = upgrades[upgraded]!;
          const cost = redrawCost(layout.rows[index] as LineRow);
          if (upgraded > 0 && characters + cost > budget) break;
          characters += cost;
          upgraded += 1;
          fill(shown.get(index)!, index);
        }
        // laid out now to be measured (the frame would lay them out next in any case)
        if (!filled) measureBuild(started, characters);
        if (upgraded < upgrades.length) scheduleDraw();
      }
      placeAnnotations();
      placeUtility();
      // rows no longer needed stay in the document, hidden, ready for the next ones
      for (const kind of POOLED_KINDS) for (const slot of free[kind]) if (!slot.element.hidden) slot.element.hidden = true;
      drawSticky(top);
      requestTokens(first, last);
      if (direction !== 0) scheduleAhead();
    };

    /** What a character of the rows just drawn again cost, once they are laid out, into the running estimate. */
    let msPerCharacter = START_MS_PER_CHARACTER;
    const measureBuild = (started: number, characters: number) => {
      // too few to tell their cost from the frame's fixed costs: not laid out early for nothing
      if (characters < MEASURED_CHARACTERS) return;
      void body.offsetHeight;
      msPerCharacter = 0.7 * msPerCharacter + (0.3 * (performance.now() - started)) / characters;
    };

    // Rows ahead of the view, built and laid out in idle time, nearest first; a row already built that has since had
    // its file's tokens takes them here too.
    let ahead = 0;
    const scheduleAhead = () => {
      if (ahead || typeof requestIdleCallback === "undefined") return;
      ahead = requestIdleCallback(buildAhead);
    };
    const buildAhead = (deadline: IdleDeadline) => {
      ahead = 0;
      if (disposed || layout.rows.length === 0 || direction === 0) return;
      const top = scroller.scrollTop;
      const height = scroller.clientHeight;
      const [keepFirst, keepLast] = keptRows(top, height);
      const [from, to] = direction > 0 ? [rowAtOffset(layout.offsets, top + height + OVERSCAN_PX) + 1, keepLast] : [rowAtOffset(layout.offsets, Math.max(0, top - OVERSCAN_PX)) - 1, keepFirst];
      const started = performance.now();
      const budget = (deadline.timeRemaining() - AHEAD_RESERVE_MS) / 2;
      let built = 0;
      let index = from;
      for (; direction > 0 ? index <= to : index >= to; index += direction) {
        const row = layout.rows[index]!;
        if (row.kind === "annotation" || row.kind === "gap") continue;
        let slot = shown.get(index);
        if (slot && (slot.highlighted || !rowReady(row)) && slot.columns === columnsChanged) continue;
        if (performance.now() - started >= budget) break;
        if (!slot) {
          slot = free[row.kind].pop() ?? make(row.kind);
          slot.element.hidden = false;
          shown.set(index, slot);
        }
        fill(slot, index);
        markSelected(slot, index);
        built += 1;
      }
      // laid out now, not in the frame that scrolls them into view
      if (built > 0) void body.offsetHeight;
      if (direction > 0 ? index <= to : index >= to) scheduleAhead();
    };

    let stickyShift = Number.NaN;
    const drawSticky = (top: number) => {
      const at = stickyHeaderAt(layout, top);
      if (sticky.hidden !== !at) sticky.hidden = !at;
      if (!at) return;
      if (at.file !== stickyFile) {
        stickyFile = at.file;
        fillHeader(sticky, at.file);
      }
      if (at.shift !== stickyShift) {
        stickyShift = at.shift;
        sticky.style.transform = `translateY(${at.shift}px)`;
      }
    };

    // Highlighting: the files in view are asked for at once; the files after them one at a time when the page is
    // idle, each only once the one before has come back, so the workers' queue never fills with files a closed or
    // changed view no longer shows. A long new file is asked for a window of lines at a time: the windows in view
    // at once and before anything else, the rest one at a time when idle, nearest the view first.
    const requested = new Set<number>();
    /** The windows asked for of each file highlighted in windows. */
    const requestedWindows = new Map<number, Set<number>>();
    // a new theme draws every file again; rows keep the old colours until their file's new tokens arrive
    const stopFollowingTheme = pool?.onThemeChange(() => {
      tokens.clear();
      requested.clear();
      requestedWindows.clear();
      for (const slot of shown.values()) slot.highlighted = false;
      scheduleDraw();
    });
    /** A file's tokens come (or a window of them): the first of a theme sets its colours. */
    const tokensCame = (themeStyles: string) => {
      knownThemeStyles.set(untrack(() => props.theme), themeStyles);
      if (themeStyles !== appliedThemeStyles) applyThemeColors(themeStyles);
      scheduleDraw();
    };
    const request = (file: number): Promise<void> => {
      if (!pool || requested.has(file)) return Promise.resolve();
      requested.add(file);
      const fileDiff = files[file]!;
      const generation = files;
      const apply = (result: HighlightedFile) => {
        // tokens in a theme left since they were asked for: the theme change asks again
        if (disposed || generation !== files || result.theme !== pool.currentTheme || !requested.has(file)) return;
        tokens.set(file, { result, side: null, windows: [], plainStyle: foregroundTokenStyle(result.themeStyles), deletionRuns: [], additionRuns: [], deletionCuts: [], additionCuts: [] });
        tokensCame(result.themeStyles);
      };
      const known = pool.cached(fileDiff);
      if (known) {
        apply(known);
        return Promise.resolve();
      }
      // a file the workers cannot highlight stays plain, and is not asked for again
      return pool.highlight(fileDiff).then(apply, () => undefined);
    };
    const requestWindow = (file: number, window: number, first: boolean): Promise<void> => {
      const fileDiff = files[file]!;
      const side = windowedSide(fileDiff);
      let asked = requestedWindows.get(file);
      if (!pool || !side || asked?.has(window)) return Promise.resolve();
      if (!asked) requestedWindows.set(file, (asked = new Set()));
      asked.add(window);
      const lines = side === "deletions" ? fileDiff.deletionLines : fileDiff.additionLines;
      const span = lineWindow(side, window, lines.length);
      const generation = files;
      const apply = (result: HighlightedLines) => {
        if (disposed || generation !== files || result.theme !== pool.currentTheme || !requestedWindows.get(file)?.has(window)) return;
        let fileTokens = tokens.get(file);
        if (!fileTokens) tokens.set(file, (fileTokens = { result: null, side, windows: [], plainStyle: foregroundTokenStyle(result.themeStyles), deletionRuns: [], additionRuns: [], deletionCuts: [], additionCuts: [] }));
        fileTokens.windows[window] = result;
        tokensCame(result.themeStyles);
      };
      const known = pool.cachedLines(fileDiff, span);
      if (known) {
        apply(known);
        return Promise.resolve();
      }
      return pool.highlightLines(fileDiff, span, first).then(apply, () => undefined);
    };
    /** The windows of a file's lines on `side` among the rows `first` to `last`; the first window when none is there. */
    const windowsOf = (file: number, side: DiffSide, first: number, last: number): readonly [number, number] => {
      let low = Number.POSITIVE_INFINITY;
      let high = -1;
      for (let at = first; at <= last; at += 1) {
        const row = layout.rows[at]!;
        if (row.file !== file) continue;
        const index = row.kind === "line" ? row.index : row.kind === "split" ? (side === "deletions" ? row.left : row.right)?.index : undefined;
        if (index === undefined) continue;
        low = Math.min(low, index);
        high = Math.max(high, index);
      }
      return high < 0 ? [0, 0] : [windowOf(low), windowOf(high)];
    };
    let viewFiles: readonly [number, number] = [0, -1];
    /** The windows in view of the files in view that are highlighted in windows. */
    const viewWindows = new Map<number, readonly [number, number]>();
    const requestTokens = (first: number, last: number) => {
      if (layout.rows.length === 0) return;
      viewFiles = [layout.rows[first]!.file, layout.rows[last]!.file];
      viewWindows.clear();
      for (let file = viewFiles[0]; file <= viewFiles[1]; file += 1) {
        const side = windowedSide(files[file]!);
        if (!side) {
          void request(file);
          continue;
        }
        const [low, high] = windowsOf(file, side, first, last);
        viewWindows.set(file, [low, high]);
        for (let window = low; window <= high; window += 1) void requestWindow(file, window, true);
      }
      scheduleIdle();
    };
    /** The next file or window to ask for while idle: of the files in view, then the nearest after the view, then before. */
    const nextRequest = (): (() => Promise<void>) | null => {
      // a file's windows from its end nearest the view
      const pending = (file: number, near: (count: number) => readonly [number, number]) => {
        const side = windowedSide(files[file]!);
        if (!side) return requested.has(file) ? null : () => request(file);
        const count = windowCount(side === "deletions" ? files[file]!.deletionLines.length : files[file]!.additionLines.length);
        const window = nextWindow(count, requestedWindows.get(file) ?? new Set(), near(count));
        return window < 0 ? null : () => requestWindow(file, window, false);
      };
      for (const [file, near] of viewWindows) {
        const next = pending(file, () => near);
        if (next) return next;
      }
      for (let file = viewFiles[1] + 1; file < files.length; file += 1) {
        const next = pending(file, () => [0, 0]);
        if (next) return next;
      }
      for (let file = viewFiles[0] - 1; file >= 0; file -= 1) {
        const next = pending(file, (count) => [count - 1, count - 1]);
        if (next) return next;
      }
      return null;
    };
    let idle = 0;
    let prefetching = false;
    const scheduleIdle = () => {
      if (idle || prefetching || typeof requestIdleCallback === "undefined") return;
      idle = requestIdleCallback(() => {
        idle = 0;
        if (disposed) return;
        const next = nextRequest();
        if (!next) return;
        prefetching = true;
        void next().finally(() => {
          prefetching = false;
          if (!disposed) scheduleIdle();
        });
      });
    };

    // Annotations: few, so each keeps its element for the view's life (a draft keeps its focus and text while the
    // view scrolls), placed under its line and measured; a change of height lays the rows out again.
    const annotationElements = new Map<string, HTMLDivElement>();
    const annotationHeights = new Map<string, number>();
    const annotationKey = (fileKey: string, side: string, line: number) => `${fileKey}|${side}:${line}`;
    const annotationResize = new ResizeObserver((entries) => {
      let changed = false;
      for (const entry of entries) {
        const key = (entry.target as HTMLElement).dataset.annotationKey!;
        const height = Math.ceil(entry.borderBoxSize?.[0]?.blockSize ?? (entry.target as HTMLElement).offsetHeight);
        if (annotationElements.get(key) === entry.target && height !== annotationHeights.get(key)) {
          annotationHeights.set(key, height);
          changed = true;
        }
      }
      if (changed && !disposed) relayout();
    });
    const annotationRows = () => {
      if (annotationElements.size === 0) return undefined;
      const keys = files.map(buildFileDiffRenderKey);
      return {
        at: (file: number, side: string, line: number) => {
          const key = annotationKey(keys[file]!, side, line);
          return annotationElements.has(key) ? key : undefined;
        },
        height: (key: string) => annotationHeights.get(key) ?? 0,
      };
    };
    const renderAnnotations = () => {
      const render = props.renderAnnotation;
      const byFile = props.annotations;
      const next = new Map<string, HTMLDivElement>();
      if (render && byFile) {
        for (const [fileKey, list] of byFile) {
          for (const annotation of list) {
            const key = annotationKey(fileKey, annotation.side, annotation.lineNumber);
            const element = document.createElement("div");
            element.className = "diff-row-annotation";
            element.dataset.annotationKey = key;
            element.dataset.side = annotation.side;
            element.append(render(annotation));
            next.set(key, element);
          }
        }
      }
      for (const [key, element] of annotationElements) {
        annotationResize.unobserve(element);
        element.remove();
        if (!next.has(key)) annotationHeights.delete(key);
      }
      annotationElements.clear();
      for (const [key, element] of next) {
        annotationElements.set(key, element);
        body.append(element);
        // measured at once so the rows under it start in their place; later changes come through the observer
        annotationHeights.set(key, Math.ceil(element.getBoundingClientRect().height));
        annotationResize.observe(element);
      }
    };
    const placeAnnotations = () => {
      if (annotationElements.size === 0) return;
      const placed = new Set<string>();
      layout.rows.forEach((row, index) => {
        if (row.kind !== "annotation") return;
        const element = annotationElements.get(row.key);
        if (!element) return;
        placed.add(row.key);
        element.hidden = false;
        element.style.transform = `translateY(${layout.offsets[index]}px)`;
      });
      // the widgets of a collapsed file stay, out of sight
      for (const [key, element] of annotationElements) if (!placed.has(key)) element.hidden = true;
    };
    const relayout = () => {
      const previousRows = layout.rows;
      layout = layoutRows();
      selection = reselect(selection, previousRows);
      for (const [, slot] of shown) {
        free[slot.kind].push(slot);
        slot.index = -1;
      }
      shown.clear();
      body.setAttribute("style", bodyStyle());
      draw();
    };

    // Picking lines: pressing a line's number picks it (pressing the one picked line again unpicks it), dragging or a
    // shift-press extends the pick within the file. The gutter's button sits on the last picked line, or on the line
    // under the pointer when none is picked; pressed (and dragged) it reports the lines to comment on.
    // Split, a pick is of one side's lines: the side whose number was pressed (a row without a line on that side
    // answers its other side's).
    let selection: RowSelection | null = null;
    let selectionSide: DiffSide = "additions";
    const sameLine = (a: DiffRow, b: DiffRow) =>
      a.file === b.file &&
      ((a.kind === "line" && b.kind === "line" && a.line === b.line && a.index === b.index) ||
        (a.kind === "split" && b.kind === "split" && a.left?.index === b.left?.index && a.right?.index === b.right?.index && a.left?.line === b.left?.line && a.right?.line === b.right?.line));
    /** The same picked lines in a new layout, whose rows may have moved; none when a line is no longer drawn. */
    const reselect = (current: RowSelection | null, previousRows: ReadonlyArray<DiffRow>): RowSelection | null => {
      if (!current) return null;
      const find = (row: DiffRow | undefined) => (row ? layout.rows.findIndex((candidate) => sameLine(candidate, row)) : -1);
      const from = find(previousRows[current.from]);
      const to = find(previousRows[current.to]);
      return from >= 0 && to >= 0 ? { from, to } : null;
    };
    let hovered = -1;
    let hoveredSide: DiffSide = "additions";
    /** A press being dragged: over numbers ("lines"), on the one picked line ("unpick" unless it moves), or the button. */
    let press: { readonly pointerId: number; mode: "lines" | "unpick" | "utility" } | null = null;
    let utility: HTMLButtonElement | null = null;
    const rowUnder = (clientY: number) => rowAtOffset(layout.offsets, clientY - body.getBoundingClientRect().top);
    const isLine = (index: number) => layout.rows[index]?.kind === "line" || layout.rows[index]?.kind === "split";
    const report = () => {
      const onPick = props.onGutterUtilityClick;
      if (!selection || !onPick) return;
      const from = layout.rows[Math.min(selection.from, selection.to)] as LineRow;
      const to = layout.rows[Math.max(selection.from, selection.to)] as LineRow;
      const start = rowPoint(from, selectionSide);
      const end = rowPoint(to, selectionSide);
      onPick({ start: start.line, side: start.side, end: end.line, endSide: end.side }, files[from.file]!);
    };
    const placeUtility = () => {
      if (!utility) return;
      const at = selection ? Math.max(selection.from, selection.to) : hovered;
      const shown = isLine(at);
      if (utility.hidden === shown) utility.hidden = !shown;
      if (!shown) return;
      utility.style.transform = `translateY(${layout.offsets[at]}px)`;
      // split, on the half of the side it reports
      if (split) utility.dataset.side = rowPoint(layout.rows[at] as LineRow, selection ? selectionSide : hoveredSide).side;
    };
    const onPressMove = (event: PointerEvent) => {
      if (!press || event.pointerId !== press.pointerId || !selection) return;
      event.preventDefault();
      const index = rowUnder(event.clientY);
      if (!isLine(index) || layout.rows[index]!.file !== layout.rows[selection.from]!.file || index === selection.to) return;
      if (press.mode === "unpick") press.mode = "lines";
      selection.to = index;
      draw();
    };
    const endPress = (event: PointerEvent) => {
      if (!press || event.pointerId !== press.pointerId) return;
      const mode = press.mode;
      stopPress();
      if (event.type === "pointerup") {
        if (mode === "unpick") selection = null;
        if (mode === "utility") report();
      }
      draw();
    };
    const stopPress = () => {
      press = null;
      document.removeEventListener("pointermove", onPressMove);
      document.removeEventListener("pointerup", endPress);
      document.removeEventListener("pointercancel", endPress);
    };
    const startPress = (event: PointerEvent, mode: "lines" | "unpick" | "utility") => {
      event.preventDefault();
      press = { pointerId: event.pointerId, mode };
      document.addEventListener("pointermove", onPressMove);
      document.addEventListener("pointerup", endPress);
      document.addEventListener("pointercancel", endPress);
      draw();
    };
    const onNumberDown = (event: PointerEvent) => {
      if ((event.pointerType === "mouse" && event.button !== 0) || press || !untrack(() => props.enableLineSelection)) return;
      const number = (event.target as Element).closest?.(".diff-row-number");
      if (!number) return;
      const index = rowUnder(event.clientY);
      if (!isLine(index)) return;
      const cell = number.closest<HTMLElement>(".diff-row-cell");
      // the blank number of a split row's empty side picks nothing
      if (cell?.dataset.lineType === "empty") return;
      const side: DiffSide = cell?.dataset.side === "deletions" ? "deletions" : "additions";
      const sameFile = selection !== null && layout.rows[selection.from]!.file === layout.rows[index]!.file;
      if (event.shiftKey && selection && sameFile) selection = extendRowSelection(selection, index);
      else if (selection && selection.from === index && selection.to === index && side === selectionSide) return startPress(event, "unpick");
      else {
        selection = { from: index, to: index };
        selectionSide = side;
      }
      startPress(event, "lines");
    };
    const makeUtility = () => {
      const button = document.createElement("button");
      button.type = "button";
      button.className = "diff-row-utility";
      button.dataset.utilityButton = "";
      button.setAttribute("aria-label", "Comment on lines");
      button.textContent = "+";
      button.hidden = true;
      button.addEventListener("pointerdown", (event) => {
        if (press || (event.pointerType === "mouse" && event.button !== 0)) return;
        // the picked lines, top to bottom, else the line under the pointer
        if (selection) selection = { from: Math.min(selection.from, selection.to), to: Math.max(selection.from, selection.to) };
        else if (isLine(hovered)) {
          selection = { from: hovered, to: hovered };
          selectionSide = hoveredSide;
        } else return;
        event.stopPropagation();
        startPress(event, "utility");
      });
      body.append(button);
      return button;
    };
    createEffect(() => {
      if (props.onGutterUtilityClick) {
        utility ??= makeUtility();
        placeUtility();
      } else {
        utility?.remove();
        utility = null;
        if (press?.mode === "utility") stopPress();
      }
    });
    // a press on the numbers ends when picking is turned off (a draft opened)
    createEffect(() => {
      const enabled = props.enableLineSelection === true;
      body.toggleAttribute("data-interactive-line-numbers", enabled);
      if (!enabled && press && press.mode !== "utility") stopPress();
    });
    const onPointerMove = (event: PointerEvent) => {
      if (!utility || press) return;
      const index = rowUnder(event.clientY);
      hovered = isLine(index) ? index : -1;
      if (split) {
        const box = body.getBoundingClientRect();
        hoveredSide = event.clientX - box.left < box.width / 2 ? "deletions" : "additions";
      }
      placeUtility();
    };
    const onPointerLeave = () => {
      if (press) return;
      hovered = -1;
      placeUtility();
    };
    body.addEventListener("pointerdown", onNumberDown);
    body.addEventListener("pointermove", onPointerMove);
    body.addEventListener("pointerleave", onPointerLeave);
    // A line's text past what the view shows is in the document but not displayed (diffRows.css), and a selection's
    // text leaves out what is not displayed: a copy reads the selection with that text shown for the moment.
    body.addEventListener("copy", (event) => {
      const selected = document.getSelection();
      if (!event.clipboardData || !selected || selected.isCollapsed || !body.querySelector(".diff-row-tail")) return;
      body.toggleAttribute("data-copying", true);
      const text = selected.toString();
      body.toggleAttribute("data-copying", false);
      event.clipboardData.setData("text/plain", text);
      event.preventDefault();
    });
    props.clearSelectionRef?.(() => {
      selection = null;
      if (press) stopPress();
      scheduleDraw();
    });

    let frame = 0;
    const scheduleDraw = () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        draw();
      });
    };

    // The theme's change colours (added, removed, modified) tint rows, numbers and headers; the background stays the
    // application's code background.
    let appliedThemeStyles = "";
    const applyThemeColors = (themeStyles: string) => {
      appliedThemeStyles = themeStyles;
      for (const [, name, value] of themeStyles.matchAll(/(--diffs-(?:addition|deletion|modified)-color):([^;]+)/g)) scroller.style.setProperty(name!, value!.trim());
      // tokens in the theme's foreground are drawn as the code's plain text
      const foreground = themeForeground(themeStyles);
      if (foreground) scroller.style.setProperty("--diff-token-fg", foreground);
    };
    // a view in a theme the page has drawn starts in its colours: set when the first tokens land, they would restyle
    // every row in view in that frame
    const knownStyles = knownThemeStyles.get(untrack(() => props.theme));
    if (knownStyles) applyThemeColors(knownStyles);
    // the gutter fits the largest line number with room for the change bar; unwrapped, the body is as wide as the
    // longest line
    const bodyStyle = () => {
      const gutter = `--diff-row-gutter:${layout.numberDigits + 3}ch;height:${layout.offsets[layout.rows.length]}px`;
      if (wrap) return `${gutter};--diff-row-code-width:${wrapWidth}px`;
      const lineWidth = `calc(${layout.numberDigits + 3}ch + ${layout.longestLine + 2}ch)`;
      // split, the body is the view's width and each half's bar is as wide as the longest line would make it
      if (sideScroll) for (const bar of sideBars) (bar.firstElementChild as HTMLElement).style.width = lineWidth;
      return sideScroll ? `${gutter};--diff-split-x-deletions:${sideBars[0]!.scrollLeft}px;--diff-split-x-additions:${sideBars[1]!.scrollLeft}px` : `${gutter};width:${lineWidth}`;
    };
    const rebuild = () => {
      const sameFiles = files === props.files;
      files = props.files;
      const previousRows = layout.rows;
      layout = layoutRows();
      // picked lines stay picked while only comments or collapsed files change (a draft opening under them)
      selection = sameFiles ? reselect(selection, previousRows) : null;
      // a new diff builds rows ahead only once it is scrolled
      if (!sameFiles) {
        direction = 0;
        lastTop = scroller.scrollTop;
      }
      tokens.clear();
      requested.clear();
      requestedWindows.clear();
      viewWindows.clear();
      stickyFile = -1;
      tokenColumns.fill(0);
      for (const [, slot] of shown) free[slot.kind].push(slot);
      shown.clear();
      // a kept element's old row says nothing about the new diff
      for (const kind of POOLED_KINDS) for (const slot of free[kind]) slot.index = -1;
      body.setAttribute("style", bodyStyle());
      draw();
    };
    createEffect(on([() => props.files, () => props.collapsedKeys, () => props.annotations], () => {
      renderAnnotations();
      rebuild();
    }));
    createEffect(() => pool?.setTheme(props.theme));

    let lastReveal = -1;
    createEffect(() => {
      const reveal = props.reveal;
      if (!reveal || reveal.requestId === lastReveal) return;
      const file = props.files.findIndex((candidate) => resolveFileDiffPath(candidate) === reveal.path);
      if (file < 0) return;
      lastReveal = reveal.requestId;
      scroller.scrollTop = layout.offsets[layout.headerRows[file]!]!;
      draw();
    });

    const onScroll = () => draw();
    scroller.addEventListener("scroll", onScroll, { passive: true });
    const onSideWheel = (event: WheelEvent) => {
      // the bars scroll themselves
      if (Math.abs(event.deltaX) <= Math.abs(event.deltaY) || (event.target as Element).closest?.(".diff-split-bar")) return;
      const box = scroller.getBoundingClientRect();
      sideBars[event.clientX - box.left < box.width / 2 ? 0 : 1]!.scrollLeft += event.deltaX;
    };
    if (sideScroll) scroller.addEventListener("wheel", onSideWheel, { passive: true });
    // comment widgets are as wide as the view, not as the longest line
    const resize = new ResizeObserver(() => {
      scroller.style.setProperty("--diff-rows-view-width", `${scroller.clientWidth}px`);
      if (wrap && (wrapIn(layout.numberDigits)?.width ?? 0) !== wrapWidth) rewrap();
      else draw();
    });
    resize.observe(scroller);
    /** Lines wrapped again in a new width or font, the row at the top of the view kept there. */
    const rewrap = () => {
      const top = scroller.scrollTop;
      const row = rowAtOffset(layout.offsets, top);
      const height = (offsets: Float64Array) => offsets[row + 1]! - offsets[row]!;
      const within = layout.rows.length === 0 ? 0 : (top - layout.offsets[row]!) / Math.max(1, height(layout.offsets));
      relayout();
      if (layout.rows.length === 0) return;
      scroller.scrollTop = layout.offsets[row]! + within * height(layout.offsets);
      draw();
    };
    const fontResize = new ResizeObserver(() => {
      const before = cell;
      measureCell();
      if (cell === before) return;
      if (wrap) rewrap();
      else {
        // the columns in sight are counted in cells
        tokenColumns.fill(0);
        draw();
      }
    });
    fontResize.observe(probe.firstElementChild!);
    const onClick = (event: MouseEvent) => {
      const path = clickedDiffTitlePath(event.composedPath());
      if (path && props.onTitleClick) props.onTitleClick(path);
    };
    scroller.addEventListener("click", onClick);
    onCleanup(() => {
      disposed = true;
      stopFollowingTheme?.();
      cancelAnimationFrame(frame);
      if (idle) cancelIdleCallback(idle);
      if (ahead) cancelIdleCallback(ahead);
      resize.disconnect();
      fontResize.disconnect();
      annotationResize.disconnect();
      stopPress();
      body.removeEventListener("pointerdown", onNumberDown);
      body.removeEventListener("pointermove", onPointerMove);
      body.removeEventListener("pointerleave", onPointerLeave);
      scroller.removeEventListener("scroll", onScroll);
      scroller.removeEventListener("wheel", onSideWheel);
      scroller.removeEventListener("click", onClick);
    });
  });
  return (
    <div ref={scroller} class={props.class} data-diff-code-view data-diff-rows data-wrap={props.wrap ? "" : undefined}>
      <div ref={sticky} class="diff-row diff-row-header diff-row-sticky" hidden />
      <div ref={probe} class="diff-rows-probe" aria-hidden="true">
        <span>{"0".repeat(PROBE_RUN)}</span>
      </div>
      <div ref={body} class="diff-rows-body" data-split={props.split ? "" : undefined} />
    </div>
  );
}
