// A collapsible `details` section; the copy serialiser reads its three data attributes.
import ChevronRightIcon from "lucide-solid/icons/chevron-right";
import { createMemo, createSignal, createUniqueId, Show, type JSX } from "solid-js";
import { isVNode, vnodeChildren, type MarkdownVChild } from "./markdownPipeline.logic.ts";
import { renderMarkdownChildren } from "./markdownRender.ts";

export function MarkdownDetails(props: { open?: boolean | string | null | undefined; childList: () => readonly MarkdownVChild[] }): JSX.Element {
  const [open, setOpen] = createSignal(props.open !== undefined && props.open !== null && props.open !== false);
  const panelId = createUniqueId();
  const summaryIndex = createMemo(() => props.childList().findIndex((child) => isVNode(child) && child.type === "summary"));
  const summaryChildren = () => {
    const summary = props.childList()[summaryIndex()];
    return isVNode(summary) ? vnodeChildren(summary.props) : [];
  };
  const hasLabel = createMemo(() => summaryChildren().some((child) => (typeof child === "string" ? child.trim() !== "" : isVNode(child))));
  const content = () => props.childList().filter((_child, index) => index !== summaryIndex());
  return (
    <div class="chat-markdown-details" data-markdown-details="" data-markdown-details-open={open() ? "true" : "false"}>
      <button
        type="button"
        class="chat-markdown-details-trigger"
        data-markdown-details-summary=""
        data-panel-open={open() ? "" : undefined}
        aria-expanded={open()}
        aria-controls={panelId}
        onClick={() => setOpen((value) => !value)}
      >
        <ChevronRightIcon class="chat-markdown-details-chevron" aria-hidden="true" />
        <span>{hasLabel() ? renderMarkdownChildren(summaryChildren) : "Details"}</span>
      </button>
      <div id={panelId}>
        <Show when={open()}>
          <div class="chat-markdown-details-content" data-markdown-details-content="">
            {renderMarkdownChildren(content)}
          </div>
        </Show>
      </div>
    </div>
  );
}
