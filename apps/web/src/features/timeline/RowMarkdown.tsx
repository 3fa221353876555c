// A row's Markdown. A settled message whose row mounts while the list scrolls fast shows its text as plain
// paragraphs of about the same height first, and is parsed in the next idle moment: a fling mounts dozens of rows
// that leave again before anyone reads them. Streaming text always renders at once.
import { For, Show, untrack, type JSX } from "solid-js";
import { ChatMarkdown, type ChatMarkdownProps } from "../markdown/index.ts";
import { cn } from "../../lib/cn.ts";
import { createIdleFlag, scrollingFast } from "./idleWork.ts";

/** The text's paragraphs as Markdown would separate them (blank lines), for the stand-in. */
export const plainParagraphs = (text: string): string[] => text.split(/\n[ \t]*\n+/).filter((part) => part.trim().length > 0);

export function RowMarkdown(props: ChatMarkdownProps): JSX.Element {
  const flag = createIdleFlag(untrack(() => !props.isStreaming && scrollingFast()), true);
  return (
    <Show
      when={flag.ready() || props.isStreaming}
      fallback={
        <div
          class={cn("chat-markdown w-full min-w-0 text-sm leading-relaxed text-foreground/80", props.class)}
          data-markdown-pending=""
          style={props.lineBreaks ? { "white-space": "pre-line" } : undefined}
        >
          <For each={plainParagraphs(props.text)}>
            {(paragraph) => (
              <div class="chat-markdown-block">
                <p>{paragraph}</p>
              </div>
            )}
          </For>
        </div>
      }
    >
      <ChatMarkdown {...props} />
    </Show>
  );
}
