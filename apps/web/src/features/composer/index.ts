// The composer: the prompt box at the foot of a thread with its editor (editor/), menus, attachments, stash,
// pending-request panels and the draft hero; the drafts of every composer target and their storage (drafts/).

export { ChatComposer } from "./ChatComposer.tsx";
export { ComposerBoundary, type ComposerTurnControls } from "./ComposerBoundary.tsx";
export { ChatComposerPropsSource, type ChatComposerHandle, type MutableRef } from "./chatComposerProps.ts";
export { ComposerFrame } from "./ComposerFrame.tsx";
export { DraftHeroHeadline } from "./DraftHeroHeadline.tsx";
export { shakeComposerHost } from "./composerFrame.shared.ts";
export { NO_PROVIDER_MODEL_SELECTION } from "./composerProviderResolution.logic.ts";
export { deriveComposerSendState, stripInlineTerminalContextPlaceholders, type SendTerminalContext } from "./composerSendState.logic.ts";
export type { PathSearchFamily } from "./createComposerPathSearch.ts";
export { PROJECT_PATH_SEARCH_DEBOUNCE_MS } from "./composerCommandMenu.logic.ts";
export {
  MOBILE_COMPOSER_VIEW_TRANSITION_NAME,
  MOBILE_DRAFT_HEADLINE_VIEW_TRANSITION_NAME,
  runMobileComposerTransition,
  startDraftHeroLayoutTransition,
} from "./draftHeroTransition.ts";
export type { DraftSessionOptions } from "./drafts/composerDraftSessions.ts";
export type { ComposerThreadTarget, DraftSessionState, DraftThreadEnvMode } from "./drafts/composerDraftState.ts";
export { composerDraftStore, type ComposerDraftStore } from "./drafts/composerDraftStore.ts";
export {
  buildPendingUserInputAnswers,
  derivePendingUserInputProgress,
  setPendingUserInputCustomAnswer,
  togglePendingUserInputOptionSelection,
  type PendingUserInputAnswer,
  type PendingUserInputDraftAnswer,
  type PendingUserInputDrafts,
  type PendingUserInputProgress,
} from "./pendingUserInput.logic.ts";
// The editor only through its chunk: a static export here would put Lexical into the first load of every page.
export { ComposerPromptEditorPending, LazyComposerPromptEditor } from "./editor/lazyPromptEditor.tsx";
export { COMPOSER_MENTION_DRAG_TYPE, composerMentionFromTreePath } from "./editor/composerMentionDrag.ts";
