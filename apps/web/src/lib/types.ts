// App-wide constants and aliases of the interface.
import type { OrchestrationMessage } from "@kavri/contracts";

export const DEFAULT_RUNTIME_MODE = "full-access";
export const DEFAULT_INTERACTION_MODE = "default";
export const DEFAULT_THREAD_TERMINAL_HEIGHT = 280;
export const DEFAULT_THREAD_TERMINAL_ID = "term-1";
export const MAX_TERMINALS_PER_GROUP = 4;

export type SessionPhase = "disconnected" | "connecting" | "ready" | "running";

export interface ThreadTerminalGroup {
  readonly id: string;
  readonly terminalIds: ReadonlyArray<string>;
  readonly splitDirection?: "horizontal" | "vertical";
}

type WireAttachment = NonNullable<OrchestrationMessage["attachments"]>[number];
export type ChatImageAttachment = WireAttachment & { readonly previewUrl?: string };
export type ChatMessage = Omit<OrchestrationMessage, "attachments"> & {
  readonly attachments?: ReadonlyArray<ChatImageAttachment>;
};
