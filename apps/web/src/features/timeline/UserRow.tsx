// The user's message: a right-aligned bubble with its images and text (review comments as cards, terminal contexts
// as chips), collapsed behind a fade when long, and under it (on hover or focus) the send time, the revert button and
// the copy button.
import Undo2Icon from "lucide-solid/icons/undo-2";
import { createMemo, createSignal, For, Match, Show, Switch, untrack, type JSX } from "solid-js";
import type { MessagesTimelineRow } from "./MessagesTimeline.logic.ts";
import { buildExpandedImagePreview } from "../imageViewer/index.ts";
import { COLLAPSED_USER_MESSAGE_FADE_MASK, deriveUserRowPresentation, isFreshRow } from "./userRow.logic.ts";
import { Tooltip, TooltipPopup, TooltipTrigger } from "../../ui/popups/tooltip.tsx";
import { cn } from "../../lib/cn.ts";
import { createIdleFlag } from "./idleWork.ts";
import { MessageCopyButton, MessageTime } from "./liveLabels.tsx";
import { ReviewCommentCard } from "./ReviewCommentCard.tsx";
import { RowMarkdown } from "./RowMarkdown.tsx";
import { TerminalContextInlineChip } from "./TerminalContextInlineChip.tsx";
import { useTimelineRow } from "./timelineRowContext.tsx";
import { SentPreviewPicks } from "../preview/index.ts";
import "./terminalContextMessage.css";

type Attachment = NonNullable<Extract<MessagesTimelineRow, { kind: "message" }>["message"]["attachments"]>[number];
const previewUrlOf = (image: Attachment): string | undefined => {
  const url = (image as { previewUrl?: unknown }).previewUrl;
  return typeof url === "string" && url.length > 0 ? url : undefined;
};

/**
 * Text between terminal context chips, as Markdown that flows with the chips: its outer whitespace stays as written,
 * and its first and last paragraphs sit on the chips' lines (see terminalContextMessage.css).
 */
function MarkdownSegment(props: { readonly text: string }): JSX.Element {
  const context = useTimelineRow();
  const split = () => /^(\s*)([\s\S]*?)(\s*)$/.exec(props.text)!;
  return (
    <>
      {split()[1]}
      <Show when={split()[2] !== ""}>
        <span class="terminal-context-segment">
          <RowMarkdown text={split()[2]!} lineBreaks loadRemoteImages cwd={context.markdownCwd} threadRef={context.threadRef ?? undefined} skills={context.skills} />
        </span>
      </Show>
      {split()[3]}
    </>
  );
}

export function UserTimelineRow(props: { readonly row: Extract<MessagesTimelineRow, { kind: "message" }> }): JSX.Element {
  const context = useTimelineRow();
  const message = () => props.row.message;
  const presentation = createMemo(() => deriveUserRowPresentation(message().text, message().attachments));
  const [collapsed, setCollapsed] = createSignal(true);
  const isCollapsed = () => presentation().collapsible && collapsed();
  const fresh = untrack(() => isFreshRow(message().updatedAt));
  const expandImage = (index: number) => {
    // By id: two pasted images often share a name like "image.png".
    const images = presentation().regularImages;
    const preview = buildExpandedImagePreview(
      images.map((image) => ({ id: image.id, name: image.name, previewUrl: previewUrlOf(image) })),
      images[index]!.id,
    );
    if (preview) context.onImageExpand?.(preview.images, preview.index);
  };
  // An annotation's screenshot opens in the viewer among the message's other annotation screenshots.
  const expandAnnotationImage = (index: number) => {
    const images = presentation().previewImages;
    const preview = buildExpandedImagePreview(
      images.map((image) => ({ id: image.id, name: image.name, previewUrl: previewUrlOf(image) })),
      images[index]?.id ?? "",
    );
    if (preview) context.onImageExpand?.(preview.images, preview.index);
  };
  const controls = createIdleFlag(context.deferHoverControls === true);
  return (
    <div class={cn("group/user flex flex-col items-end", fresh && "timeline-row-enter")} onPointerEnter={controls.hover} onPointerMove={controls.hover} onFocusIn={controls.now}>
      <div class="max-w-[80%] rounded-2xl bg-secondary px-3.5 py-2 text-sm text-secondary-foreground" data-user-bubble="">
        <Show when={presentation().regularImages.length > 0}>
          <div class="mb-2 grid max-w-[420px] grid-cols-2 gap-1.5">
            <For each={presentation().regularImages}>
              {(image, index) => (
                <Show when={previewUrlOf(image)} fallback={<span class="truncate text-xs text-muted-foreground">{image.name}</span>}>
                  {(url) => (
                    <button type="button" aria-label={`Preview ${image.name}`} class="overflow-hidden rounded-md" onClick={() => expandImage(index())}>
                      <img src={url()} alt={image.name} class="block h-auto w-full" />
                    </button>
                  )}
                </Show>
              )}
            </For>
          </div>
        </Show>
        <SentPreviewPicks
          elements={presentation().elementContexts}
          annotations={presentation().previewAnnotations}
          images={presentation().previewImages.map((image) => ({ name: image.name, url: previewUrlOf(image) }))}
          onExpandImage={expandAnnotationImage}
        />
        <Show when={presentation().text.trim().length > 0 || presentation().terminalContextParts !== null}>
          <div
            data-user-message-body=""
            data-user-message-collapsed={isCollapsed() ? "true" : "false"}
            data-user-message-collapsible={presentation().collapsible ? "true" : "false"}
            data-user-message-fade={isCollapsed() ? "true" : "false"}
            class={cn("min-w-0", isCollapsed() && "max-h-[11rem] overflow-hidden")}
            style={isCollapsed() ? { "mask-image": COLLAPSED_USER_MESSAGE_FADE_MASK, "-webkit-mask-image": COLLAPSED_USER_MESSAGE_FADE_MASK } : undefined}
          >
            <Switch
              fallback={
                <RowMarkdown text={presentation().text} lineBreaks loadRemoteImages cwd={context.markdownCwd} threadRef={context.threadRef ?? undefined} skills={context.skills} />
              }
            >
              <Match when={presentation().reviewCommentSegments}>
                {(segments) => (
                  <div class="flex min-w-0 flex-col" data-review-comment-message="">
                    <For each={segments()}>
                      {(segment) =>
                        segment.kind === "comment" ? (
                          <ReviewCommentCard comment={segment.comment} />
                        ) : (
                          <Show when={segment.text.trim() !== ""}>
                            <RowMarkdown text={segment.text.trim()} lineBreaks loadRemoteImages cwd={context.markdownCwd} threadRef={context.threadRef ?? undefined} skills={context.skills} />
                          </Show>
                        )
                      }
                    </For>
                  </div>
                )}
              </Match>
              <Match when={presentation().terminalContextParts}>
                {(parts) => (
                  <div class="terminal-context-message whitespace-pre-wrap break-words leading-6" data-terminal-context-message="">
                    <For each={parts()}>
                      {(part) =>
                        part.kind === "chip" ? (
                          <TerminalContextInlineChip context={part.context} />
                        ) : (
                          <MarkdownSegment text={part.text} />
                        )
                      }
                    </For>
                  </div>
                )}
              </Match>
            </Switch>
          </div>
          <Show when={presentation().collapsible}>
            <button
              type="button"
              data-scroll-anchor-ignore=""
              class="mt-1 text-xs text-muted-foreground hover:text-foreground"
              onClick={() => setCollapsed(!collapsed())}
            >
              {collapsed() ? "Show full message" : "Show less"}
            </button>
          </Show>
        </Show>
      </div>
      <div class="mt-1 flex h-6 items-center gap-1.5 text-xs text-muted-foreground opacity-0 transition-opacity group-hover/user:opacity-100 group-focus-within/user:opacity-100">
        <Show when={controls.ready()}>
          <MessageTime iso={message().createdAt} />
          <Show when={props.row.revertTurnCount !== undefined}>
            <Tooltip>
              <TooltipTrigger
                render={(p) => (
                  <button
                    {...p}
                    type="button"
                    aria-label="Revert to this message"
                    disabled={context.isRevertingCheckpoint || context.isWorking}
                    class="inline-flex size-6 items-center justify-center rounded-md hover:bg-accent hover:text-foreground disabled:pointer-events-none disabled:opacity-50"
                    onClick={() => context.onRevertUserMessage(message().id)}
                  />
                )}
              >
                <Undo2Icon class="size-3.5" aria-hidden="true" />
              </TooltipTrigger>
              <TooltipPopup>Revert to this message</TooltipPopup>
            </Tooltip>
          </Show>
          <Show when={presentation().copyText.trim().length > 0}>
            <MessageCopyButton text={presentation().copyText} />
          </Show>
        </Show>
      </div>
    </div>
  );
}
