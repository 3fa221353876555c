// The address of a server thread's route and of an agent's timeline in it, for every link and navigation to them.
import type { ScopedThreadRef } from "@kavri/client-runtime";

export const threadRoutePath = (ref: ScopedThreadRef): string =>
  `/${encodeURIComponent(ref.environmentId)}/${encodeURIComponent(ref.threadId)}`;

export const agentTimelineHref = (threadRef: ScopedThreadRef, taskId: string): string =>
  `${threadRoutePath(threadRef)}/agent/${encodeURIComponent(taskId)}`;
