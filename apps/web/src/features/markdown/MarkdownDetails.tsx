// A collapsible `details` section; the copy serialiser reads its three data attributes.
import ChevronRightIcon from "lucide-solid/icons/chevron-right";
import { createMemo, createSignal, type JSX } from "solid-js";
import { Collapsible, CollapsiblePanel, CollapsibleTrigger } from "../../ui/controls/collapsible.tsx";
import { isVNode, vnodeChildren, type MarkdownVChild } from "./markdownPipeline.logic.ts";
import { renderMarkdownChildren } from "./markdownRender.ts";

export function MarkdownDetails(props: { open?: boolean | string | null | undefined; childList: () => readonly MarkdownVChild[] }): JSX.Element {
  const initiallyOpen = props.open !== undefined && props.open !== null && props.open !== false;
  const [open, setOpen] = createSignal(initiallyOpen);
  const summaryIndex = createMemo(() => props.childList().findIndex((child) => isVNode(child) && child.type === "summary"));
  const summaryChildren = () => {
    const summary = props.childList()[summaryIndex()];
    return isVNode(summary) ? vnodeChildren(summary.props) : [];
  };
  const hasLabel = createMemo(() => summaryChildren().some((child) => (typeof child === "string" ? child.trim() !== "" : isVNode(child))));
  const content = () => props.childList().filter((_child, index) => index !== summaryIndex());
  return (
    <Collapsible
      defaultOpen={initiallyOpen}
      onOpenChange={(next) => setOpen(next)}
      class="chat-markdown-details"
      data-markdown-details=""
      data-markdown-details-open={open() ? "true" : "false"}
    >
      <CollapsibleTrigger class="chat-markdown-details-trigger" data-markdown-details-summary="">
        <ChevronRightIcon class="chat-markdown-details-chevron" aria-hidden="true" />
        <span>{hasLabel() ? renderMarkdownChildren(summaryChildren) : "Details"}</span>
      </CollapsibleTrigger>
      <CollapsiblePanel>
        <div class="chat-markdown-details-content" data-markdown-details-content="">
          {renderMarkdownChildren(content)}
        </div>
      </CollapsiblePanel>
    </Collapsible>
  );
}
