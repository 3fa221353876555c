// The composer's contract with the thread view: its input props (read through one source object of getters), the
// handle it publishes, and the refs it keeps current for the send and pending units.
import type { ModelSelection, ProviderApprovalDecision, ResolvedKeybindingRule, ServerProvider } from "@kavri/contracts";
import type { ContextWindowActivity } from "../../lib/contextWindow.ts";
import type { PendingApproval, PendingUserInput } from "../timeline/index.ts";
import type { ExpandedImagePreviewModel } from "../imageViewer/index.ts";
import type { ComposerThreadTarget } from "./drafts/composerDraftState.ts";
import type { PendingUserInputDrafts, PendingUserInputProgress } from "./pendingUserInput.logic.ts";
import type { PathSearchFamily, createComposerPathSearch } from "./createComposerPathSearch.ts";
import type { TerminalContextSelection } from "./composerTerminalContexts.ts";

export const MOBILE_VIEWPORT_QUERY = "(max-width: 639px)";
export const COMPOSER_FLOATING_LAYER_SELECTOR =
  '[data-slot="popover-popup"], [data-slot="menu-popup"], [data-slot="select-popup"], [data-slot="combobox-popup"], [data-slot="autocomplete-popup"]';

export interface MutableRef<T> {
  current: T;
}

export interface ComposerSnapshot {
  readonly value: string;
  readonly cursor: number;
  readonly expandedCursor: number;
  readonly terminalContextIds: readonly string[];
}

export interface ChatComposerHandle {
  readonly focusAtEnd: () => void;
  readonly focusAt: (cursor: number) => void;
  readonly insertTextAtEnd: (text: string, options?: { readonly ensureLeadingBoundary?: boolean }) => boolean;
  readonly openModelPicker: () => void;
  readonly toggleModelPicker: () => void;
  readonly isModelPickerOpen: () => boolean;
  readonly readSnapshot: () => ComposerSnapshot;
  readonly resetCursorState: (options?: { readonly cursor?: number; readonly prompt?: string; readonly detectTrigger?: boolean }) => void;
  readonly getSendContext: () => ComposerSendContextValue;
  readonly addTerminalContext?: (selection: TerminalContextSelection) => void;
}

export interface ComposerSendContextValue {
  readonly prompt: string;
  readonly images: ReadonlyArray<never>;
  readonly terminalContexts: ReadonlyArray<never>;
  readonly elementContexts: ReadonlyArray<never>;
  readonly previewAnnotations: ReadonlyArray<never>;
  readonly reviewComments: ReadonlyArray<unknown>;
  readonly selectedPromptEffort: string | null;
  readonly selectedModelOptionsForDispatch: ModelSelection["options"] | undefined;
  readonly selectedModelSelection: ModelSelection;
  readonly providerAvailable: boolean;
  readonly selectedProvider: string;
  readonly selectedModel: string;
  readonly selectedProviderModels: ServerProvider["models"];
}

export interface ChatComposerProps {
  readonly composerDraftTarget: ComposerThreadTarget;
  readonly environmentId: string;
  readonly draftId: string | null;
  readonly activeThreadId: string | null;
  readonly activeThread: { readonly id: string; readonly session?: { readonly providerInstanceId?: string | undefined } | null } | undefined;
  readonly forceExpandedOnMobile: boolean;
  readonly projectSelectionRequired: boolean;
  readonly phase: string;
  readonly isConnecting: boolean;
  readonly isSendBusy: boolean;
  readonly sendDisabledReason: string | null;
  readonly isPreparingWorktree: boolean;
  readonly environmentUnavailable: { readonly label: string | null; readonly connection: string } | null;
  readonly activePendingApproval: PendingApproval | null;
  readonly pendingApprovals: ReadonlyArray<PendingApproval>;
  readonly pendingUserInputs: ReadonlyArray<PendingUserInput>;
  readonly activePendingProgress: PendingUserInputProgress | null;
  readonly activePendingResolvedAnswers: unknown;
  readonly activePendingIsResponding: boolean;
  readonly activePendingDraftAnswers: PendingUserInputDrafts;
  readonly activePendingQuestionIndex: number;
  readonly respondingRequestIds: ReadonlyArray<string>;
  readonly runtimeMode: string;
  readonly lockedProvider: string | null;
  readonly providerStatuses: ReadonlyArray<ServerProvider>;
  readonly activeProjectDefaultModelSelection: ModelSelection | null | undefined;
  readonly activeThreadModelSelection: ModelSelection | null | undefined;
  readonly resolvedTheme: "light" | "dark";
  readonly settings: unknown;
  readonly gitCwd: string | null;
  readonly promptRef: MutableRef<string>;
  readonly composerImagesRef: MutableRef<ReadonlyArray<unknown>>;
  readonly composerTerminalContextsRef: MutableRef<ReadonlyArray<unknown>>;
  readonly composerElementContextsRef: MutableRef<ReadonlyArray<unknown>>;
  readonly composerRef: MutableRef<ChatComposerHandle | null>;
  readonly searchEntries: PathSearchFamily;
  readonly atomRegistry: Parameters<typeof createComposerPathSearch>[1]["registry"];
  readonly pendingImageCompressions?: number;
  readonly setThreadError?: (threadId: string, error: string | null) => void;
  readonly onExpandImage?: (preview: ExpandedImagePreviewModel) => void;
  readonly onSend: (event?: Event) => void | Promise<unknown>;
  readonly onInterrupt: () => void | Promise<unknown>;
  readonly onRespondToApproval: (requestId: string, decision: ProviderApprovalDecision) => Promise<unknown> | void;
  readonly onSelectActivePendingUserInputOption: (questionId: string, optionLabel: string) => void;
  readonly onAdvanceActivePendingUserInput: () => void;
  readonly onPreviousActivePendingUserInputQuestion: () => void;
  readonly onChangeActivePendingUserInputCustomAnswer: (
    questionId: string,
    value: string,
    nextCursor: number,
    expandedCursor: number,
    cursorAdjacentToMention: boolean,
  ) => void;
  readonly onProviderModelSelect: (instanceId: string, model: string) => void;
  /** The thread's activities: the latest token-usage report draws the context-window meter, the latest suggestion is the predicted next prompt. */
  readonly activeThreadActivities?: readonly ContextWindowActivity[] | undefined;
  readonly latestTurnId?: string | null | undefined;
  readonly getModelDisabledReason?: (instanceId: string, model: string) => string | null;
  readonly handleRuntimeModeChange: (mode: string) => void;
  readonly onStopSession?: () => void | Promise<unknown>;
  readonly showReloadTools?: boolean;
  readonly reloadToolsPending?: boolean;
  readonly onReloadTools?: () => void | Promise<unknown>;
  readonly keybindings?: ReadonlyArray<ResolvedKeybindingRule>;
  readonly terminalOpen?: boolean;
}

/** The composer's only input: a holder whose `props` are getters over the thread view's live values. */
export class ChatComposerPropsSource {
  constructor(readonly props: ChatComposerProps) {}
}

