// A review comment sent from the diff panel, shown in the user's message as a card: the file, where in the diff, the
// comment, and the lines it is about.
import MessageSquareIcon from "lucide-solid/icons/message-square";
import { createMemo, Show, type JSX } from "solid-js";
import { ChunkBoundary } from "../../ui/boundary/lazyChunk.ts";
import { LazyReviewCommentPatch, type ReviewCommentContext } from "../diff/index.ts";
import { SkillInlineText } from "../markdown/index.ts";
import { RowMarkdown } from "./RowMarkdown.tsx";
import { useTimelineRow } from "./timelineRowContext.tsx";
import { reviewCommentCardContent } from "./userRow.logic.ts";

export function ReviewCommentCard(props: { readonly comment: ReviewCommentContext }): JSX.Element {
  const context = useTimelineRow();
  const content = createMemo(() => reviewCommentCardContent(props.comment, context.workspaceRoot));
  return (
    <div class="my-1.5 min-w-0 rounded-lg border border-border bg-background/70 px-2.5 py-2 first:mt-0 last:mb-0" data-review-comment-card="">
      <div class="flex min-w-0 items-center gap-1.5 text-xs">
        <MessageSquareIcon class="size-3.5 shrink-0 text-muted-foreground" aria-hidden="true" />
        <span class="min-w-0 truncate font-medium text-foreground" title={props.comment.filePath} data-review-comment-path="">
          {content().path}
        </span>
        <span class="shrink-0 text-muted-foreground" data-review-comment-label="">
          {content().label}
        </span>
      </div>
      <Show when={content().text !== ""}>
        <p class="mt-1.5 whitespace-pre-wrap break-words" data-review-comment-text="">
          <SkillInlineText text={content().text} skills={context.skills} />
        </p>
      </Show>
      <Show when={content().snippetMarkdown}>
        {(snippet) => (
          <div class="mt-1.5">
            <RowMarkdown text={snippet()} cwd={context.markdownCwd} threadRef={context.threadRef ?? undefined} skills={context.skills} />
          </div>
        )}
      </Show>
      <Show when={content().patch}>
        {(patch) => (
          <div class="mt-2 text-xs">
            <ChunkBoundary>
              <LazyReviewCommentPatch patch={patch()} cacheScope={content().patchCacheScope} />
            </ChunkBoundary>
          </div>
        )}
      </Show>
    </div>
  );
}
