// Tables that scroll sideways, truncate long cells until expanded, and copy themselves as Markdown or CSV.
import { createSignal, Show, splitProps, type JSX } from "solid-js";
import { CHROME_ACTION_CLASS } from "./chipStyles.ts";
import { ScrollArea } from "../../ui/controls/scroll-area.tsx";
import { checkIcon, copyIcon, maximizeIcon, minimizeIcon } from "./chromeIcons.ts";
import { IconSwap } from "./MarkdownCodeBlock.tsx";
import { MarkdownToggleAction, MarkdownTooltip } from "./markdownTooltip.tsx";
import { serializeTableElementToCsv, serializeTableElementToMarkdown } from "./markdownClipboard.logic.ts";
import { createCopiedFeedback, reportMarkdownActionFailure, useChatMarkdownServices } from "./markdownServices.ts";

/** Gives each first-row header cell the widest rendered width of its column, so expanding never narrows it. */
export function pinTableColumnWidths(table: HTMLTableElement): void {
  const widths: number[] = [];
  for (const row of table.rows) {
    [...row.cells].forEach((cell, column) => {
      widths[column] = Math.max(widths[column] ?? 0, cell.getBoundingClientRect().width);
    });
  }
  const header = table.tHead?.rows[0] ?? table.rows[0];
  if (!header) return;
  [...header.cells].forEach((cell, column) => {
    const width = widths[column] ?? cell.getBoundingClientRect().width;
    cell.style.minWidth = `${width}px`;
  });
}

export function MarkdownTable(props: JSX.HTMLAttributes<HTMLTableElement> & { node?: unknown }): JSX.Element {
  const services = useChatMarkdownServices();
  const [local, rest] = splitProps(props, ["children", "node"]);
  const [expanded, setExpanded] = createSignal(services.getWordWrap());
  const [menuOpen, setMenuOpen] = createSignal(false);
  const { copied, showCopied } = createCopiedFeedback();
  let container!: HTMLDivElement;

  const toggle = () => {
    if (!expanded()) {
      const table = container.querySelector("table");
      if (table) pinTableColumnWidths(table);
    }
    setExpanded((value) => !value);
  };
  const copy = async (format: "markdown" | "csv") => {
    setMenuOpen(false);
    const table = container.querySelector("table");
    if (!table) return;
    const text = format === "markdown" ? serializeTableElementToMarkdown(table) : serializeTableElementToCsv(table);
    try {
      if (await services.writeTextToClipboard(text, "table")) showCopied();
    } catch (error) {
      if (error instanceof Error && error.name === "ClipboardApiUnavailableError") return;
      reportMarkdownActionFailure({ operation: "copy-table", format }, error);
    }
  };
  const expandLabel = () => (expanded() ? "Collapse table cells" : "Expand table cells");
  const copyLabel = () => (copied() ? "Copied" : "Copy table");
  return (
    <div ref={container} class="chat-markdown-table-container" data-expanded={expanded() ? "true" : "false"}>
      {/* The edge fade comes from chatMarkdown.css: as an inline style, each of a long reply's tables parsed the masks
          again and could share no styles. */}
      <ScrollArea hideScrollbars chainVerticalScroll class="chat-markdown-table-scroll w-full rounded-none">
        <table {...rest}>{local.children}</table>
      </ScrollArea>
      <div class="chat-markdown-table-footer select-none">
        <MarkdownToggleAction label={expandLabel()} pressed={expanded()} onToggle={toggle}>
          {expanded() ? minimizeIcon() : maximizeIcon()}
        </MarkdownToggleAction>
        <div class="chat-markdown-table-copy">
          <MarkdownTooltip
            content={copyLabel()}
            render={(trigger) => (
              <button
                {...trigger}
                type="button"
                data-slot="button"
                class={CHROME_ACTION_CLASS}
                aria-label={copyLabel()}
                aria-haspopup="menu"
                aria-expanded={menuOpen()}
                onClick={() => setMenuOpen((open) => !open)}
              >
                <IconSwap id={copied()}>{copied() ? checkIcon() : copyIcon()}</IconSwap>
              </button>
            )}
          />
          <Show when={menuOpen()}>
            <div
              role="menu"
              class="chat-markdown-table-menu"
              onFocusOut={(event) => {
                if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setMenuOpen(false);
              }}
              onKeyDown={(event) => {
                if (event.key === "Escape") setMenuOpen(false);
              }}
            >
              <button type="button" role="menuitem" ref={(element) => queueMicrotask(() => element.focus())} onClick={() => void copy("markdown")}>
                Copy as Markdown
              </button>
              <button type="button" role="menuitem" onClick={() => void copy("csv")}>
                Copy as CSV
              </button>
            </div>
          </Show>
        </div>
      </div>
    </div>
  );
}
