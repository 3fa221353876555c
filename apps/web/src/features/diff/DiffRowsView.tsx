// The stacked diff body drawn as our own rows: every row has a fixed height, so the rows in view are found by
// arithmetic and only they are in the document. Row elements are kept and reused as the view scrolls (a row that
// leaves takes the place of one that enters, with its text and tokens replaced), each row contained so laying it
// out never touches another. Tokens are the highlighting workers' output for the whole file, asked for the files in
// view first and for the rest when the page is idle.
import type { FileDiffMetadata, ThemedDiffResult } from "@pierre/diffs";
import { createEffect, on, onCleanup, onMount, untrack, type JSX } from "solid-js";
import { buildFileDiffRenderKey, diffChangeTone, resolveFileDiffPath } from "../../lib/diffRendering.ts";
import type { DiffThemeName } from "../../lib/syntaxThemes.ts";
import { createFileTypeIconElement } from "../../ui/fileIcons/FileTypeIcon.tsx";
import { buildDiffRows, rowAtOffset, stickyHeaderAt, type DiffRow, type DiffRowLayout } from "./diffRows.logic.ts";
import { diffWorkerPool, followDiffWorkerPoolTheme } from "./diffWorkerPool.ts";
import "./diffRows.css";

export interface DiffRowsViewProps {
  readonly files: ReadonlyArray<FileDiffMetadata>;
  readonly collapsedKeys: ReadonlySet<string>;
  readonly theme: DiffThemeName;
  /** A file to scroll to the top, asked again for each new request id. */
  readonly reveal: { readonly path: string; readonly requestId: number } | null;
  readonly onTitleClick?: ((path: string) => void) | undefined;
  readonly onCollapseToggle?: ((key: string) => void) | undefined;
  readonly class?: string | undefined;
}

/** Rows built past each edge of the view: one wheel notch lands on rows already there. */
const OVERSCAN_PX = 120;

type HastNode = { type: string; value?: string; tagName?: string; properties?: Record<string, unknown>; children?: HastNode[] };

/** A line's token spans from the highlighter's tree: one span per token with its colours in its style. */
const appendHast = (parent: Node, nodes: ReadonlyArray<HastNode> | undefined) => {
  if (!nodes) return;
  for (const node of nodes) {
    if (node.type === "text") parent.appendChild(document.createTextNode(node.value ?? ""));
    else if (node.type === "element") {
      const span = document.createElement("span");
      const style = node.properties?.style;
      if (typeof style === "string") span.setAttribute("style", style);
      appendHast(span, node.children);
      parent.appendChild(span);
    }
  }
};

const TONE_CLASS = { added: "text-success", removed: "text-destructive", modified: "text-warning" } as const;

interface RowElement {
  readonly element: HTMLDivElement;
  readonly kind: DiffRow["kind"];
  /** The row shown, and whether its tokens were drawn (false: plain text waiting for them). */
  index: number;
  highlighted: boolean;
}

export function DiffRowsView(props: DiffRowsViewProps): JSX.Element {
  let scroller!: HTMLDivElement;
  let body!: HTMLDivElement;
  let sticky!: HTMLDivElement;
  onMount(() => {
    const pool = diffWorkerPool(untrack(() => props.theme));
    let layout: DiffRowLayout = { rows: [], offsets: new Float64Array(1), headerRows: [], longestLine: 0 };
    let files: ReadonlyArray<FileDiffMetadata> = [];
    const tokens = new Map<number, ThemedDiffResult>();
    const shown = new Map<number, RowElement>();
    const free: Record<DiffRow["kind"], RowElement[]> = { header: [], separator: [], line: [] };
    let disposed = false;
    let stickyFile = -1;

    const lineText = (row: Extract<DiffRow, { kind: "line" }>) => {
      const file = files[row.file]!;
      return (row.line === "deletion" ? file.deletionLines[row.index] : file.additionLines[row.index])?.replace(/\r?\n$/, "") ?? "";
    };
    const lineTokens = (row: Extract<DiffRow, { kind: "line" }>): HastNode | undefined => {
      const result = tokens.get(row.file);
      if (!result) return undefined;
      return (row.line === "deletion" ? result.code.deletionLines[row.index] : result.code.additionLines[row.index]) as HastNode | undefined;
    };

    const fillHeader = (element: HTMLElement, file: number) => {
      const fileDiff = files[file]!;
      const key = buildFileDiffRenderKey(fileDiff);
      const path = resolveFileDiffPath(fileDiff);
      const collapsed = untrack(() => props.collapsedKeys).has(key);
      const tone = diffChangeTone(fileDiff.type);
      const button = document.createElement("button");
      button.type = "button";
      button.className = `diff-collapse-toggle ${TONE_CLASS[tone]}`;
      button.setAttribute("aria-label", `${collapsed ? "Expand" : "Collapse"} ${path}`);
      button.setAttribute("aria-expanded", collapsed ? "false" : "true");
      button.title = collapsed ? "Expand diff" : "Collapse diff";
      button.textContent = collapsed ? "▸" : "▾";
      button.addEventListener("click", (event) => {
        event.stopPropagation();
        props.onCollapseToggle?.(key);
      });
      const title = document.createElement("span");
      title.setAttribute("data-title", "");
      title.textContent = path;
      const children: Node[] = [button];
      const icon = createFileTypeIconElement(path, String(untrack(() => props.theme)).includes("dark") ? "dark" : "light");
      if (icon) children.push(icon);
      children.push(title);
      element.replaceChildren(...children);
    };

    const fill = (slot: RowElement, index: number) => {
      const row = layout.rows[index]!;
      const same = slot.index === index;
      slot.index = index;
      const element = slot.element;
      element.style.transform = `translateY(${layout.offsets[index]}px)`;
      if (row.kind === "header") {
        slot.highlighted = true;
        fillHeader(element, row.file);
        return;
      }
      if (row.kind === "separator") {
        slot.highlighted = true;
        element.firstChild!.textContent = `${row.hidden} unmodified line${row.hidden === 1 ? "" : "s"}`;
        return;
      }
      element.dataset.lineType = row.line === "context" ? "context" : row.line === "addition" ? "change-addition" : "change-deletion";
      const [number, code] = element.children as unknown as [HTMLElement, HTMLElement];
      number.textContent = String(row.line === "deletion" ? row.oldNumber : row.newNumber);
      const hast = lineTokens(row);
      // the same row waiting for its file's tokens in a new theme keeps the ones it has
      if (!hast && same && code.firstChild) return;
      slot.highlighted = hast !== undefined;
      if (hast) {
        code.replaceChildren();
        appendHast(code, hast.children);
      } else code.textContent = lineText(row);
    };

    const make = (kind: DiffRow["kind"]): RowElement => {
      const element = document.createElement("div");
      element.className = `diff-row diff-row-${kind}`;
      if (kind === "separator") element.append(document.createElement("span"));
      if (kind === "line") {
        const number = document.createElement("span");
        number.className = "diff-row-number";
        const code = document.createElement("span");
        code.className = "diff-row-code";
        element.append(number, code);
      }
      body.appendChild(element);
      return { element, kind, index: -1, highlighted: false };
    };

    const draw = () => {
      if (disposed) return;
      const top = scroller.scrollTop;
      const height = scroller.clientHeight;
      const count = layout.rows.length;
      const first = count === 0 ? 0 : rowAtOffset(layout.offsets, Math.max(0, top - OVERSCAN_PX));
      const last = count === 0 ? -1 : rowAtOffset(layout.offsets, top + height + OVERSCAN_PX);
      for (const [index, slot] of shown) {
        if (index < first || index > last) {
          shown.delete(index);
          free[slot.kind].push(slot);
        }
      }
      for (let index = first; index <= last; index += 1) {
        const existing = shown.get(index);
        if (existing) {
          if (!existing.highlighted) fill(existing, index);
          continue;
        }
        const kind = layout.rows[index]!.kind;
        const slot = free[kind].pop() ?? make(kind);
        slot.element.hidden = false;
        fill(slot, index);
        shown.set(index, slot);
      }
      // rows no longer needed stay in the document, hidden, ready for the next ones
      for (const kind of ["header", "separator", "line"] as const) for (const slot of free[kind]) if (!slot.element.hidden) slot.element.hidden = true;
      drawSticky(top);
      requestTokens(first, last);
    };

    const drawSticky = (top: number) => {
      const at = stickyHeaderAt(layout, top);
      if (!at) {
        sticky.hidden = true;
        return;
      }
      sticky.hidden = false;
      if (at.file !== stickyFile) {
        stickyFile = at.file;
        fillHeader(sticky, at.file);
      }
      sticky.style.transform = `translateY(${at.shift}px)`;
    };

    // Highlighting: the files in view are asked for at once; the files after them one at a time when the page is
    // idle, each only once the one before has come back, so the workers' queue never fills with files a closed or
    // changed view no longer shows.
    const requested = new Set<number>();
    /** A file's tokens in the colours the workers now highlight in. */
    const current = (fileDiff: FileDiffMetadata) => {
      const cached = pool?.getDiffResultCache(fileDiff);
      return cached && cached.options.theme === pool!.getDiffRenderOptions().theme ? cached : undefined;
    };
    // a new theme draws every file again; rows keep the old colours until their file's new tokens arrive
    const stopFollowingTheme = pool?.subscribeToThemeChanges({
      onThemeChange: () => {
        tokens.clear();
        requested.clear();
        for (const slot of shown.values()) slot.highlighted = false;
        scheduleDraw();
      },
    });
    const request = (file: number): Promise<void> => {
      if (!pool || requested.has(file)) return Promise.resolve();
      requested.add(file);
      const fileDiff = files[file]!;
      const generation = files;
      const apply = () => {
        const result = current(fileDiff)?.result;
        if (disposed || generation !== files || !result) return;
        tokens.set(file, result);
        if (result.themeStyles && body.dataset.themeStyles !== result.themeStyles) {
          body.dataset.themeStyles = result.themeStyles;
          body.setAttribute("style", `${bodyStyle()};${result.themeStyles}`);
        }
        scheduleDraw();
      };
      if (current(fileDiff)) {
        apply();
        return Promise.resolve();
      }
      return pool.primeDiffHighlightCache(fileDiff).then(apply, () => {
        requested.delete(file);
      });
    };
    let viewFiles: readonly [number, number] = [0, -1];
    const requestTokens = (first: number, last: number) => {
      if (layout.rows.length === 0) return;
      viewFiles = [layout.rows[first]!.file, layout.rows[last]!.file];
      for (let file = viewFiles[0]; file <= viewFiles[1]; file += 1) void request(file);
      scheduleIdle();
    };
    let idle = 0;
    let prefetching = false;
    const scheduleIdle = () => {
      if (idle || prefetching || typeof requestIdleCallback === "undefined") return;
      idle = requestIdleCallback(() => {
        idle = 0;
        if (disposed) return;
        // the nearest file after the view that is still plain, else the nearest before it
        let next = -1;
        for (let file = viewFiles[1] + 1; file < files.length && next < 0; file += 1) if (!requested.has(file)) next = file;
        for (let file = viewFiles[0] - 1; file >= 0 && next < 0; file -= 1) if (!requested.has(file)) next = file;
        if (next < 0) return;
        prefetching = true;
        void request(next).finally(() => {
          prefetching = false;
          if (!disposed) scheduleIdle();
        });
      });
    };

    let frame = 0;
    const scheduleDraw = () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        draw();
      });
    };

    const bodyStyle = () => `height:${layout.offsets[layout.rows.length]}px;width:calc(var(--diff-row-gutter) + ${layout.longestLine + 2}ch)`;
    const rebuild = () => {
      files = props.files;
      const collapsed = props.collapsedKeys;
      layout = buildDiffRows(files, (file) => collapsed.has(buildFileDiffRenderKey(file)));
      tokens.clear();
      requested.clear();
      stickyFile = -1;
      for (const [, slot] of shown) free[slot.kind].push(slot);
      shown.clear();
      // a kept element's old row says nothing about the new diff
      for (const kind of ["header", "separator", "line"] as const) for (const slot of free[kind]) slot.index = -1;
      body.setAttribute("style", body.dataset.themeStyles ? `${bodyStyle()};${body.dataset.themeStyles}` : bodyStyle());
      draw();
    };
    createEffect(on([() => props.files, () => props.collapsedKeys], rebuild));
    createEffect(() => followDiffWorkerPoolTheme(props.theme));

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
    const resize = new ResizeObserver(() => draw());
    resize.observe(scroller);
    const onClick = (event: MouseEvent) => {
      const title = (event.target as HTMLElement).closest?.("[data-title]");
      const path = title?.textContent?.trim();
      if (path && props.onTitleClick) props.onTitleClick(path);
    };
    scroller.addEventListener("click", onClick);
    onCleanup(() => {
      disposed = true;
      stopFollowingTheme?.();
      cancelAnimationFrame(frame);
      if (idle) cancelIdleCallback(idle);
      resize.disconnect();
      scroller.removeEventListener("scroll", onScroll);
      scroller.removeEventListener("click", onClick);
    });
  });
  return (
    <div ref={scroller} class={props.class} data-diff-code-view data-diff-rows style={{ "--diff-row-gutter": "56px" }}>
      <div ref={sticky} class="diff-row diff-row-header diff-row-sticky" hidden />
      <div ref={body} class="diff-rows-body" />
    </div>
  );
}
