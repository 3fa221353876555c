// The thread screen until the full thread view lands: the conversation above, the prompt below, each from a
// region of its own so the timeline and the send path can grow without touching each other.
import type { JSX } from "solid-js";
import { ThreadActionMenuButton } from "../ThreadActionMenuButton.tsx";
import { ThreadComposerRegion } from "./composerRegion.tsx";
import { ThreadTimelineRegion } from "./timelineRegion.tsx";

export interface ThreadScreenProps {
  readonly environmentId: string;
  readonly threadId: string;
  readonly title: string;
}

export function ThreadScreen(props: ThreadScreenProps): JSX.Element {
  return (
    <section class="flex min-h-0 flex-1 flex-col" data-testid="thread-route">
      <header class="flex h-[52px] shrink-0 items-center px-4 font-medium" data-testid="thread-title">
        {props.title}
        <ThreadActionMenuButton environmentId={props.environmentId} threadId={props.threadId} />
      </header>
      <div class="flex min-h-0 flex-1 flex-col">
        <ThreadTimelineRegion environmentId={props.environmentId} threadId={props.threadId} />
      </div>
      <div class="shrink-0">
        <ThreadComposerRegion environmentId={props.environmentId} threadId={props.threadId} />
      </div>
    </section>
  );
}
