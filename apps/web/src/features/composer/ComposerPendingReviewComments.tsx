// Review comments waiting in the draft, as pills above the prompt: file and lines, the remark in a tooltip, and a
// remove button. They go out with the next prompt.
import MessageSquareIcon from "lucide-solid/icons/message-square";
import XIcon from "lucide-solid/icons/x";
import { For, Show, type JSX } from "solid-js";
import { Tooltip, TooltipPopup, TooltipTrigger } from "../../ui/popups/tooltip.tsx";
import {
  COMPOSER_INLINE_CHIP_CLASS_NAME,
  COMPOSER_INLINE_CHIP_DISMISS_BUTTON_CLASS_NAME,
  COMPOSER_INLINE_CHIP_ICON_CLASS_NAME,
  COMPOSER_INLINE_CHIP_LABEL_CLASS_NAME,
} from "../../ui/chips/composerInlineChip.ts";

export interface PendingReviewComment {
  readonly id: string;
  readonly filePath: string;
  readonly rangeLabel: string;
  readonly text: string;
}

export const isPendingReviewComment = <T,>(value: T): value is T & PendingReviewComment => {
  const record = value as Partial<Record<keyof PendingReviewComment, unknown>> | null;
  return typeof record === "object" && record !== null && ["id", "filePath", "rangeLabel", "text"].every((key) => typeof record[key as keyof PendingReviewComment] === "string");
};

export const pendingReviewCommentLabel = (comment: PendingReviewComment): string => `${comment.filePath} ${comment.rangeLabel}`;

export function ComposerPendingReviewComments(props: {
  readonly comments: ReadonlyArray<PendingReviewComment>;
  readonly onRemove: (commentId: string) => void;
}): JSX.Element {
  return (
    <Show when={props.comments.length > 0}>
      <div class="mb-2 flex flex-wrap gap-1.5" data-testid="composer-review-comments">
        <For each={props.comments}>
          {(comment) => (
            <span class={COMPOSER_INLINE_CHIP_CLASS_NAME} data-review-comment-pill={comment.id}>
              <Tooltip>
                <TooltipTrigger
                  render={(trigger) => (
                    <span {...trigger} class="inline-flex min-w-0 items-center gap-[0.33em]">
                      <MessageSquareIcon class={COMPOSER_INLINE_CHIP_ICON_CLASS_NAME} aria-hidden="true" />
                      <span class={`${COMPOSER_INLINE_CHIP_LABEL_CLASS_NAME} font-mono`}>{pendingReviewCommentLabel(comment)}</span>
                    </span>
                  )}
                />
                <TooltipPopup class="max-w-80 whitespace-pre-wrap">{comment.text}</TooltipPopup>
              </Tooltip>
              <button
                type="button"
                aria-label={`Remove comment on ${pendingReviewCommentLabel(comment)}`}
                class={COMPOSER_INLINE_CHIP_DISMISS_BUTTON_CLASS_NAME}
                onClick={() => props.onRemove(comment.id)}
              >
                <XIcon class="size-full" aria-hidden="true" />
              </button>
            </span>
          )}
        </For>
      </div>
    </Show>
  );
}
