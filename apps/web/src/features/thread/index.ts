// The thread view: the screen of one thread or draft (ChatView), sending, pending requests, turn controls,
// errors, layout and parking, its parts; and the thread actions (actions/) the sidebar and the palette share.

export type { NewThreadHandler } from "./actions/newThreadHandler.ts";
export { useOptionalShellThreadServices, useShellThreadServices } from "./actions/shellThreadServices.tsx";
export { createCopyActions } from "./actions/threadActionMenu.ts";
export {
  resolveThreadActionProjectRef,
  resultError,
  startNewThreadFromContext,
  type ThreadActionProjectSource,
  type ThreadActions,
} from "./actions/threadActions.ts";
export type { ThreadSelectionStore } from "./actions/threadSelectionStore.ts";
export { resolveSnoozePresets, snoozeWakeDescription, type SnoozePreset } from "./actions/threadSnooze.ts";
export { resolveLocalCheckoutBranchMismatch } from "./threadEnvMode.ts";
