// A row's Markdown. A settled message whose row mounts while the list scrolls fast shows its text as plain
// paragraphs of about the same height first, and is parsed in the next idle moment: a fling mounts dozens of rows
// that leave again before anyone reads them. Streaming text renders as soon as the Markdown chunk is there (the
// same plain paragraphs stand in until then).
import { createMemo, For, Show, untrack, type JSX } from "solid-js";
import { ChunkBoundary } from "../../ui/boundary/lazyChunk.ts";
import { LazyChatMarkdown, type ChatMarkdownProps } from "../markdown/index.ts";
import { cn } from "../../lib/cn.ts";
import { createIdleFlag, scrollingFast } from "./idleWork.ts";

/** The text's paragraphs as Markdown would separate them (blank lines), for the stand-in. */
export const plainParagraphs = (text: string): string[] => text.split(/\n[ \t]*\n+/).filter((part) => part.trim().length > 0);

/** The text as plain paragraphs of about the height its Markdown will take. */
function PlainMarkdown(props: ChatMarkdownProps): JSX.Element {
  const paragraphs = createMemo(() => plainParagraphs(props.text));
  return (
    <div
      class={cn("chat-markdown w-full min-w-0 text-sm leading-relaxed text-foreground/80", props.class)}
      data-markdown-pending=""
      style={props.lineBreaks ? { "white-space": "pre-line" } : undefined}
    >
      <For each={paragraphs()}>
        {(paragraph, index) => (
          <div class="chat-markdown-block" data-last-block={index() === paragraphs().length - 1 ? "" : undefined}>
            <p>{paragraph}</p>
          </div>
        )}
      </For>
    </div>
  );
}

export function RowMarkdown(props: ChatMarkdownProps): JSX.Element {
  const flag = createIdleFlag(untrack(() => !props.isStreaming && scrollingFast()), true);
  // Read when the Markdown sets up, which is after the chunk has loaded: the boundary's children are created before
  // its fallback shows.
  let plainShown = false;
  const wasPlain = () => plainShown;
  const plain = () => {
    plainShown = true;
    return <PlainMarkdown {...props} />;
  };
  return (
    <Show when={flag.ready() || props.isStreaming} fallback={plain()}>
      <ChunkBoundary fallback={plain()}>
        <LazyChatMarkdown {...props} afterPlain={wasPlain()} />
      </ChunkBoundary>
    </Show>
  );
}
