// The thread views (the composer, the timeline and the thread header; an agent's timeline) are chunks of their own:
// the first screen shows the sidebar and the start page. Each is fetched when its route first opens, and the thread
// view also in an idle moment after the first screen (see `FIRST_USE_CHUNKS`).
import type { AgentThreadViewProps } from "../features/agents/AgentThreadView.tsx";
import type { ChatViewProps } from "../features/thread/ChatView.tsx";
import { lazyChunk } from "../ui/boundary/lazyChunk.ts";

export const LazyChatView = lazyChunk<ChatViewProps>(() => import("../features/thread/ChatView.tsx").then((module) => ({ default: module.ChatView })));

export const LazyAgentThreadView = lazyChunk<AgentThreadViewProps>(() =>
  import("../features/agents/AgentThreadView.tsx").then((module) => ({ default: module.AgentThreadView })),
);
