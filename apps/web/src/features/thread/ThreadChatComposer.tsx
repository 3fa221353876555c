// The composer as the thread screen mounts it: one props source of getters over the screen's live thread, the
// send, pending and error units, and the environment's path search.
import type { ModelSelection, ProviderApprovalDecision, RuntimeMode, ServerProvider } from "@kavri/contracts";
import type { Accessor, JSX } from "solid-js";
import { useAppAtoms } from "../../state/appAtomsContext.tsx";
import { createAtomValue, useAtomRegistry } from "../../lib/atomRegistry.tsx";
import { createEnvironmentSettings } from "../../state/settingsAccessors.ts";
import {
  ChatComposer,
  type ChatComposerHandle,
  ChatComposerPropsSource,
  composerDraftStore,
  type ComposerThreadTarget,
  type MutableRef,
  type PathSearchFamily,
} from "../composer/index.ts";
import type { createChatPending } from "./createChatPending.ts";
import type { createChatSend } from "./createChatSend.ts";
import type { RunThreadCommand } from "./threadCommands.ts";
import type { ExpandedImagePreviewModel } from "../imageViewer/index.ts";

export interface ThreadChatComposerInput {
  readonly environmentId: string;
  readonly threadId: string;
  readonly target: Accessor<ComposerThreadTarget>;
  readonly thread: Accessor<
    | {
        readonly id: string;
        readonly session: { readonly providerInstanceId?: string | undefined } | null;
        readonly modelSelection: ModelSelection;
        readonly runtimeMode: string;
        readonly worktreePath: string | null;
        readonly activities?: ReadonlyArray<{ readonly kind: string; readonly payload: unknown; readonly createdAt: string }>;
        readonly latestTurn?: { readonly turnId: string } | null;
      }
    | null
    | undefined
  >;
  readonly project: Accessor<{ readonly workspaceRoot: string; readonly defaultModelSelection?: ModelSelection | null } | null | undefined>;
  readonly providers: Accessor<ReadonlyArray<ServerProvider>>;
  readonly phase: Accessor<string>;
  readonly threadDetailLoading: Accessor<boolean>;
  readonly environmentUnavailable: Accessor<{ readonly label: string | null; readonly connection: string } | null>;
  readonly send: ReturnType<typeof createChatSend>;
  readonly pending: ReturnType<typeof createChatPending>;
  readonly refs: { readonly promptRef: MutableRef<string> } & Record<string, unknown>;
  readonly composerRef: MutableRef<ChatComposerHandle | null>;
  readonly run: RunThreadCommand;
  readonly lockedProvider?: Accessor<string | null>;
  readonly setThreadError?: (threadId: string, error: string | null) => void;
  readonly onExpandImage?: (preview: ExpandedImagePreviewModel) => void;
  readonly forceExpandedOnMobile?: Accessor<boolean>;
}

export function ThreadChatComposer(props: { readonly input: ThreadChatComposerInput }): JSX.Element {
  const atoms = useAppAtoms();
  const registry = useAtomRegistry();
  const input = props.input;
  const keybindings = createAtomValue(atoms.primaryServerKeybindingsAtom);
  const settings = createEnvironmentSettings(input.environmentId);
  const pending = input.pending;
  const refOf = (name: string): MutableRef<ReadonlyArray<unknown>> => (input.refs[name] as MutableRef<ReadonlyArray<unknown>> | undefined) ?? { current: [] };
  const imagesRef = refOf("composerImagesRef");
  const terminalRef = refOf("composerTerminalContextsRef");
  const elementRef = refOf("composerElementContextsRef");
  const source = new ChatComposerPropsSource({
    get composerDraftTarget() {
      return input.target();
    },
    environmentId: input.environmentId,
    get draftId() {
      const target = input.target();
      return typeof target === "string" ? target : null;
    },
    get activeThreadId() {
      return input.thread()?.id ?? input.threadId;
    },
    get activeThread() {
      return input.thread() ?? undefined;
    },
    get forceExpandedOnMobile() {
      return input.forceExpandedOnMobile?.() ?? false;
    },
    // A draft not yet in a project cannot send; it asks for one above.
    get projectSelectionRequired() {
      return typeof input.target() === "string" && !input.project();
    },
    get phase() {
      return input.phase();
    },
    get isConnecting() {
      return input.send.isConnecting();
    },
    get isSendBusy() {
      return input.send.isSendBusy();
    },
    get sendDisabledReason() {
      return input.threadDetailLoading() ? "Messages loading" : null;
    },
    get isPreparingWorktree() {
      return input.send.isPreparingWorktree?.() ?? false;
    },
    get environmentUnavailable() {
      return input.environmentUnavailable();
    },
    get activePendingApproval() {
      return pending.activePendingApproval();
    },
    get pendingApprovals() {
      return pending.pendingApprovals();
    },
    get pendingUserInputs() {
      return pending.pendingUserInputs();
    },
    get activePendingProgress() {
      return pending.activePendingProgress();
    },
    get activePendingResolvedAnswers() {
      return pending.activePendingResolvedAnswers();
    },
    get activePendingIsResponding() {
      return pending.activePendingIsResponding();
    },
    get activePendingDraftAnswers() {
      return pending.activePendingDraftAnswers();
    },
    get activePendingQuestionIndex() {
      return pending.activePendingQuestionIndex();
    },
    get respondingRequestIds() {
      return pending.respondingRequestIds();
    },
    get runtimeMode() {
      return input.thread()?.runtimeMode ?? "full-access";
    },
    get lockedProvider() {
      return input.lockedProvider?.() ?? null;
    },
    get providerStatuses() {
      return input.providers();
    },
    get activeProjectDefaultModelSelection() {
      return input.project()?.defaultModelSelection ?? null;
    },
    get activeThreadModelSelection() {
      return input.thread()?.modelSelection ?? null;
    },
    get activeThreadActivities() {
      return input.thread()?.activities;
    },
    get latestTurnId() {
      return input.thread()?.latestTurn?.turnId ?? null;
    },
    get resolvedTheme() {
      return document.documentElement.classList.contains("dark") ? "dark" : "light";
    },
    // The client's settings over the environment's: the composer reads provider settings and prompt suggestions.
    get settings() {
      return settings();
    },
    get gitCwd() {
      return input.thread()?.worktreePath ?? input.project()?.workspaceRoot ?? null;
    },
    promptRef: input.refs.promptRef,
    composerImagesRef: imagesRef,
    composerTerminalContextsRef: terminalRef,
    composerElementContextsRef: elementRef,
    composerRef: input.composerRef,
    atomRegistry: registry,
    searchEntries: ((target) => atoms.projectEnvironment.searchEntries(target)) as PathSearchFamily,
    setThreadError: (threadId, error) => input.setThreadError?.(threadId, error),
    onExpandImage: (preview) => input.onExpandImage?.(preview),
    onSend: (event) => input.send.onSend(event),
    onInterrupt: () => input.send.onInterrupt(),
    onRespondToApproval: (requestId: string, decision: ProviderApprovalDecision) => pending.onRespondToApproval(requestId as never, decision),
    onSelectActivePendingUserInputOption: (questionId, label) => pending.onSelectActivePendingUserInputOption(questionId, label),
    onAdvanceActivePendingUserInput: () => pending.onAdvanceActivePendingUserInput(),
    onPreviousActivePendingUserInputQuestion: () => pending.onPreviousActivePendingUserInputQuestion(),
    onChangeActivePendingUserInputCustomAnswer: (questionId, value, nextCursor, expandedCursor) =>
      pending.onChangeActivePendingUserInputCustomAnswer(questionId, value, nextCursor, expandedCursor),
    onProviderModelSelect: (instanceId, model) => composerDraftStore.setModelSelection(input.target(), { instanceId, model }),
    // A draft's thread is not on the server yet: its mode goes with the draft into the first turn.
    handleRuntimeModeChange: (mode) =>
      typeof input.target() === "string"
        ? input.send.handleRuntimeModeChange(mode as RuntimeMode)
        : void input.run("setRuntimeMode", input.environmentId, {
            threadId: input.threadId as never,
            runtimeMode: mode as RuntimeMode,
            createdAt: new Date().toISOString() as never,
          }),
    onStopSession: () => input.send.onStopSession(),
    get showReloadTools() {
      return input.send.showReloadTools();
    },
    get reloadToolsPending() {
      return input.send.reloadToolsPending();
    },
    onReloadTools: () => input.send.handleReloadTools(),
    get keybindings() {
      return keybindings();
    },
  });
  return <ChatComposer source={source} />;
}
