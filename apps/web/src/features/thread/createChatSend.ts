// The send unit of the thread view: the composer's content becomes the commands that start a turn, the user's
// message shows at once, and the turn's other controls (interrupt, stop, reload tools, runtime mode, model picker,
// checkpoint revert) run from here too.
import { Exit } from "effect";
import { createEffect, createMemo, createSignal, on, onCleanup, untrack, type Accessor } from "solid-js";
import type { ModelSelection, PreviewAnnotationPayload, ProviderInteractionMode, RuntimeMode } from "@kavri/contracts";
import type { AtomCommandResult } from "@kavri/client-runtime/state/commands";
import {
  branchMismatchKey as _branchMismatchKey,
  buildMessageTextWithContexts,
  buildTurnStartBootstrap,
  canOverrideServerThreadEnvMode,
  cloneComposerImageForRetry,
  collectUserMessageBlobPreviewUrls,
  deriveThreadTitleFromSend,
  buildExpiredTerminalContextToastCopy,
  formatOutgoingPrompt,
  isThreadEnvLocked,
  mergeDirectAnnotationIntoSend,
  planThreadSettingsForNextTurn,
  resolveComposerEnvMode,
  resolveComposerStartFromOrigin,
  resolveComposerThreadBranch,
  resolveSendEnvMode,
  resolveSendWorktreePlan,
  resolveThreadCreateModelSelection,
  revokeUserMessagePreviewUrls,
  SEND_FAILED_MESSAGE,
  setPendingStartFromOrigin,
  shouldRestoreComposerAfterFailedSend,
  WORKTREE_BASE_BRANCH_REQUIRED_MESSAGE,
  type DirectAnnotation,
  type EnvMode,
  type LocalCheckoutBranchMismatch,
  type MessageContextBlocks,
  type ProviderModelLike,
  type SendElementContext,
  type SendImage,
} from "./chatSend.logic.ts";
import { deriveComposerSendState, type SendTerminalContext } from "../composer/index.ts";
import { readFileAsDataUrl } from "../../lib/readFileAsDataUrl.ts";
import { sameThreadRef } from "../../lib/reactive.ts";
import {
  buildCheckpointRevertConfirmMessage,
  buildThreadTurnInterruptInput,
  formatModelDisabledReason,
  getStartedThreadModelChangeBlockReason,
  hasRestartableSession,
  INTERRUPT_FAILED_MESSAGE,
  isProviderInstanceSwitchBlocked,
  resolveCheckpointRevertBlockReason,
  RESTART_SESSION_LABEL,
  REVERT_FAILED_MESSAGE,
  shouldShowConversationReloadTools,
  STOP_FAILED_MESSAGE,
  STOP_SESSION_LABEL,
  type ProviderFacts,
} from "./turnControls.logic.ts";
import { unavailableSendToast, type SystemNotificationsInput } from "./chatNotifications.logic.ts";
import { chatActionErrorMessage } from "./chatViewErrors.logic.ts";
import {
  removeOptimisticUserMessage,
  type TimelineMessage,
} from "../timeline/index.ts";
import { createLocalDispatchState, type LocalDispatchClock } from "./createLocalDispatchState.ts";
import { commandFailureError, type MutableRef, type PendingComposerHandle } from "./createChatPending.ts";
import type { SetThreadError } from "./createChatViewErrors.ts";
import type { RunThreadCommand } from "./threadCommands.ts";
import { resolveEffectiveEnvMode, resolveLocalCheckoutBranchMismatch, sameBranchMismatch } from "./threadEnvMode.ts";

void _branchMismatchKey;

// -- What the view hands in ---------------------------------------------------------------------------------------

export interface SendThread {
  readonly id: string;
  readonly environmentId: string;
  readonly projectId: string;
  readonly createdAt: string;
  readonly messages: ReadonlyArray<{ readonly id: string; readonly role: string }>;
  readonly session: {
    readonly status: string;
    readonly updatedAt: string;
    readonly activeTurnId: string | null;
    readonly providerInstanceId?: string | undefined;
    readonly lastError?: string | null;
  } | null;
  readonly latestTurn: {
    readonly turnId: string;
    readonly requestedAt?: string | null;
    readonly startedAt?: string | null;
    readonly completedAt?: string | null;
  } | null;
  readonly worktreePath: string | null;
  readonly branch: string | null;
  readonly modelSelection: ModelSelection;
  readonly runtimeMode: string;
  readonly interactionMode: string;
}

export interface SendDraftThread {
  readonly envMode: EnvMode;
  readonly startFromOrigin: boolean;
  readonly worktreePath: string | null;
  readonly createdAt: string;
}

export interface SendProject {
  readonly id: string;
  readonly workspaceRoot: string;
  readonly defaultModelSelection: { readonly model: string } | null;
}

export interface ComposerSendContext {
  readonly images: ReadonlyArray<SendImage>;
  readonly terminalContexts: ReadonlyArray<SendTerminalContext>;
  readonly elementContexts: ReadonlyArray<SendElementContext>;
  readonly previewAnnotations: ReadonlyArray<PreviewAnnotationPayload>;
  readonly reviewComments: ReadonlyArray<unknown>;
  readonly selectedPromptEffort: string | null;
  readonly selectedModelSelection: ModelSelection;
  readonly providerAvailable: boolean;
  readonly selectedProvider: string;
  readonly selectedModel: string;
  readonly selectedProviderModels: ReadonlyArray<ProviderModelLike>;
}

export interface ChatComposerHandle extends PendingComposerHandle {
  readonly getSendContext: () => ComposerSendContext;
}

export interface ChatComposerRefs {
  readonly promptRef: MutableRef<string>;
  readonly composerImagesRef: MutableRef<ReadonlyArray<SendImage>>;
  readonly composerTerminalContextsRef: MutableRef<ReadonlyArray<SendTerminalContext>>;
  readonly composerElementContextsRef: MutableRef<ReadonlyArray<SendElementContext>>;
}

export interface ChatTimelineApi {
  readonly scrollToEnd: (animated?: boolean) => void;
  readonly beginAnchoringNewTurn: (messageId: string, threadKey: string) => void;
  readonly cancelLiveFollow: () => void;
  readonly isAtEnd: () => boolean;
}

export type ComposerDraftTarget = { readonly environmentId: string; readonly threadId: string } | string;

/** Read through property access, so a props-like object with getters keeps every field reactive. */
export interface ChatSendInput {
  readonly environmentId: string;
  readonly threadId: string | null;
  readonly draftId: string | null;
  readonly composerDraftTarget: ComposerDraftTarget;
  readonly threadDetailLoading: boolean;
  readonly activeThread: SendThread | null;
  readonly serverThread: SendThread | null;
  readonly draftThread: SendDraftThread | null;
  readonly isServerThread: boolean;
  readonly isLocalDraftThread: boolean;
  readonly activeThreadKey: string | null;
  readonly activeProject: SendProject | null;
  readonly providerStatuses: ReadonlyArray<ProviderFacts>;
  readonly newWorktreesStartFromOrigin: boolean;
  readonly phase: string;
  readonly runtimeMode: RuntimeMode;
  readonly interactionMode: ProviderInteractionMode;
  readonly lockedProvider: string | null;
  readonly selectedProvider: string | null;
  readonly threadError: string | null;
  readonly setThreadError: SetThreadError;
  readonly environmentUnavailable: boolean;
  readonly environmentUnavailableLabel: string | null;
  /** The environment as the thread's notice describes it while it is not connected, else null. */
  readonly unavailableEnvironment: SystemNotificationsInput["unavailable"];
  readonly isGitRepo: boolean;
  readonly currentGitBranch: string | null;
  readonly composer: ChatComposerHandle | null;
  readonly composerRefs: ChatComposerRefs;
  readonly scheduleComposerFocus: () => void;
  readonly shakeComposer: () => void;
  readonly pending: {
    readonly activePendingApprovalId: string | null;
    readonly activePendingUserInputId: string | null;
    readonly hasActivePendingProgress: boolean;
    readonly onAdvanceActivePendingUserInput: () => void;
  };
  readonly timeline: ChatTimelineApi | null;
  readonly handoffAttachmentPreviews: (messageId: string, previewUrls: ReadonlyArray<string>) => void;
  readonly revertTurnCountByUserMessageId: ReadonlyMap<string, number>;
  readonly acknowledgeActiveThreadWoke: () => void;
  readonly isDraftHeroState: boolean;
  readonly dockDraftHero: (threadKey: string) => void;
  readonly releaseDraftHeroDock: (threadKey: string | null) => void;
}

export interface SendToast {
  readonly type: "info" | "warning" | "error";
  readonly title: string;
  readonly description?: string;
}

/** The composer draft store's operations the unit uses. */
export interface SendDraftStore {
  readonly getComposerDraft: (target: ComposerDraftTarget) => {
    readonly prompt: string;
    readonly images: ReadonlyArray<unknown>;
    readonly terminalContexts: ReadonlyArray<unknown>;
    readonly elementContexts: ReadonlyArray<unknown>;
    readonly previewAnnotations: ReadonlyArray<unknown>;
    readonly reviewComments: ReadonlyArray<unknown>;
  } | null;
  readonly clearComposerContent: (target: ComposerDraftTarget) => void;
  readonly setPrompt: (target: ComposerDraftTarget, prompt: string) => void;
  readonly addImages: (target: ComposerDraftTarget, images: ReadonlyArray<never>) => void;
  readonly setTerminalContexts: (target: ComposerDraftTarget, contexts: ReadonlyArray<never>) => void;
  readonly setElementContexts: (target: ComposerDraftTarget, contexts: ReadonlyArray<never>) => void;
  readonly setPreviewAnnotations: (target: ComposerDraftTarget, annotations: ReadonlyArray<PreviewAnnotationPayload>) => void;
  readonly setReviewComments: (target: ComposerDraftTarget, comments: ReadonlyArray<unknown>) => void;
  readonly setDraftThreadContext: (target: ComposerDraftTarget, context: Record<string, unknown>) => void;
  readonly setRuntimeMode: (target: ComposerDraftTarget, mode: RuntimeMode) => void;
  readonly setModelSelection: (target: ComposerDraftTarget, selection: ModelSelection) => void;
  readonly setStickyModelSelection: (selection: ModelSelection) => void;
}

export interface ChatSendServices {
  readonly run: RunThreadCommand;
  readonly toast: (toast: SendToast) => void;
  readonly drafts: SendDraftStore;
  /** Asks the user to confirm a checkpoint revert; null when there is no way to ask. */
  readonly confirm: ((message: string) => Promise<boolean>) | null;
  readonly newMessageId: () => string;
  readonly randomHex: (bytes: number) => string;
  readonly clock?: LocalDispatchClock;
  readonly readFileAsDataUrl?: (file: Blob) => Promise<string>;
  readonly createObjectUrl?: (file: Blob) => string;
  readonly revokeObjectUrl?: (url: string) => void;
  readonly runComposerTransition?: (update: () => void) => Promise<void>;
  readonly resolveModelForInstance?: (instanceId: string, model: string) => string | null;
  readonly messageBlocks?: MessageContextBlocks<SendTerminalContext, SendElementContext, unknown>;
}

export interface ChatSendApi {
  readonly isSendBusy: Accessor<boolean>;
  readonly isPreparingWorktree: Accessor<boolean>;
  readonly localDispatchStartedAt: Accessor<string | null>;
  readonly resetLocalDispatch: () => void;
  readonly isConnecting: Accessor<boolean>;
  readonly optimisticMessages: Accessor<ReadonlyArray<TimelineMessage>>;
  readonly showReloadTools: Accessor<boolean>;
  readonly reloadToolsPending: Accessor<boolean>;
  readonly handleReloadTools: () => Promise<void>;
  readonly handleRuntimeModeChange: (mode: RuntimeMode) => void;
  readonly onProviderModelSelect: (instanceId: string, model: string) => void;
  readonly getModelDisabledReason: (instanceId: string, model: string) => string | null;
  readonly canOverrideServerThreadEnvMode: Accessor<boolean>;
  readonly envMode: Accessor<EnvMode>;
  readonly activeThreadBranch: Accessor<string | null>;
  readonly startFromOrigin: Accessor<boolean>;
  readonly sendEnvMode: Accessor<EnvMode>;
  readonly localCheckoutBranchMismatch: Accessor<LocalCheckoutBranchMismatch | null>;
  readonly onEnvModeChange: (mode: EnvMode) => void;
  readonly onStartFromOriginChange: (value: boolean) => void;
  readonly setPendingServerThreadBranch: (branch: string | null) => void;
  readonly onSend: (event?: { preventDefault: () => void } | null, direct?: DirectAnnotation<SendImage> | null) => Promise<void>;
  readonly onInterrupt: () => Promise<void>;
  readonly onStopSession: () => Promise<void>;
  readonly isRevertingCheckpoint: Accessor<boolean>;
  readonly onRevertToTurnCount: (turnCount: number) => Promise<void>;
  readonly onRevertUserMessage: (messageId: string) => void;
  /** Sends a message whose agent did not start once more, with the thread switched to `retry.mode` first. */
  readonly retryFailedStart: (retry: { readonly messageId: string; readonly text: string; readonly mode: RuntimeMode }) => Promise<void>;
  readonly persistThreadSettingsForNextTurn: (settings: {
    readonly threadId: string;
    readonly createdAt: string;
    readonly modelSelection?: ModelSelection;
    readonly branch?: string;
    readonly runtimeMode: RuntimeMode;
    readonly interactionMode: ProviderInteractionMode;
  }) => Promise<AtomCommandResult<unknown, unknown>>;
}

const ANNOTATION_NOTICE: SendToast = {
  type: "info",
  title: "Annotation attached to draft",
  description: "Sending is unavailable right now. Finish the current action, then send.",
};

const SUCCESS: AtomCommandResult<unknown, unknown> = Exit.succeed(undefined);

const sameTarget = (a: ComposerDraftTarget, b: ComposerDraftTarget): boolean =>
  typeof a === "string" || typeof b === "string" ? a === b : sameThreadRef(a, b);

/** Must run inside a reactive owner. */
export const createChatSend = (input: ChatSendInput, services: ChatSendServices): ChatSendApi => {
  const run = services.run;
  const readImage = services.readFileAsDataUrl ?? readFileAsDataUrl;
  const revoke = services.revokeObjectUrl ?? ((url: string) => URL.revokeObjectURL(url));
  const clock = services.clock;
  const nextTick = (callback: () => void) => {
    const handle = clock ? clock.setTimeout(callback, 0) : globalThis.setTimeout(callback, 0);
    return () => (clock ? clock.clearTimeout(handle) : globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>));
  };
  const nowIso = () => new Date(clock ? clock.now() : Date.now()).toISOString();

  // Narrow slices of the active thread: a streamed token replaces the thread object, not these values.
  const threadId = createMemo(() => input.activeThread?.id ?? null);
  const hasMessages = createMemo(() => (input.activeThread?.messages.length ?? 0) > 0);
  const sessionStatus = createMemo(() => input.activeThread?.session?.status ?? null);
  const worktreePath = createMemo(() => input.activeThread?.worktreePath ?? null);
  const threadBranch = createMemo(() => input.activeThread?.branch ?? null);
  const hasServerThread = createMemo(() => input.serverThread !== null);

  const [optimisticMessages, setOptimisticMessages] = createSignal<ReadonlyArray<TimelineMessage>>([]);
  const [reloadToolsPending, setReloadToolsPending] = createSignal(false);
  const [pendingEnvMode, setPendingEnvMode] = createSignal<EnvMode | null>(null);
  const [pendingBranch, setPendingBranch] = createSignal<string | null | undefined>(undefined);
  const [pendingStartFromOrigin, setPendingStartFromOriginRecord] = createSignal<Readonly<Record<string, boolean>>>({});
  const [isRevertingCheckpoint, setIsRevertingCheckpoint] = createSignal(false);
  let sendInFlight = false;

  const dispatch = createLocalDispatchState(
    {
      get thread() {
        return input.activeThread;
      },
      get phase() {
        return input.phase;
      },
      get pendingApprovalId() {
        return input.pending.activePendingApprovalId;
      },
      get pendingUserInputId() {
        return input.pending.activePendingUserInputId;
      },
      get threadError() {
        return input.threadError;
      },
    },
    clock,
  );
  const isConnecting = () => false;

  // Environment mode, branch and start from origin ------------------------------------------------------------
  const envLocked = createMemo(() => isThreadEnvLocked({ messageCount: hasMessages() ? 1 : 0, sessionStatus: sessionStatus() }));
  const canOverride = createMemo(() =>
    canOverrideServerThreadEnvMode({
      isServerThread: input.isServerThread,
      messageCount: hasMessages() ? 1 : 0,
      worktreePath: worktreePath(),
      envLocked: envLocked(),
    }),
  );
  const effectiveEnvMode = createMemo(() =>
    resolveEffectiveEnvMode({
      activeWorktreePath: worktreePath(),
      hasServerThread: hasServerThread(),
      draftThreadEnvMode: input.draftThread?.envMode ?? null,
    }),
  );
  const envMode = createMemo(() =>
    resolveComposerEnvMode({
      canOverride: canOverride(),
      pendingEnvMode: pendingEnvMode(),
      draftEnvMode: input.draftThread?.envMode ?? null,
      effectiveEnvMode: effectiveEnvMode(),
    }),
  );
  const activeThreadBranch = createMemo(() =>
    resolveComposerThreadBranch({ canOverride: canOverride(), pendingBranch: pendingBranch(), threadBranch: threadBranch() }),
  );
  const startFromOrigin = createMemo(() =>
    resolveComposerStartFromOrigin({
      isLocalDraft: input.isLocalDraftThread,
      draftStartFromOrigin: input.draftThread?.startFromOrigin,
      canOverride: canOverride(),
      pendingByThreadId: pendingStartFromOrigin(),
      threadId: threadId(),
      newWorktreesStartFromOrigin: input.newWorktreesStartFromOrigin,
    }),
  );
  const sendEnvMode = createMemo(() => resolveSendEnvMode({ envMode: envMode(), isGitRepo: input.isGitRepo }));
  const localCheckoutBranchMismatch = createMemo(
    () =>
      input.isServerThread
        ? resolveLocalCheckoutBranchMismatch({
            effectiveEnvMode: envMode(),
            activeWorktreePath: worktreePath(),
            activeThreadBranch: activeThreadBranch(),
            currentGitBranch: input.currentGitBranch,
          })
        : null,
    undefined,
    { equals: sameBranchMismatch },
  );

  createEffect(
    on(threadId, () => {
      setPendingEnvMode(null);
      setPendingBranch(undefined);
      setIsRevertingCheckpoint(false);
    }, { defer: true }),
  );
  createEffect(
    on(canOverride, (allowed) => {
      if (allowed) return;
      setPendingEnvMode(null);
      setPendingBranch(undefined);
    }, { defer: true }),
  );

  // Optimistic messages ------------------------------------------------------------------------------------------
  const revokeMessage = (message: TimelineMessage) => revokeUserMessagePreviewUrls(message, revoke);
  const acknowledgedIds = new Set<string>();
  createEffect(() => {
    const optimistic = optimisticMessages();
    // Read the thread's messages only while something waits for its echo.
    if (optimistic.length === 0) return;
    const messages = input.activeThread?.messages;
    if (!messages || messages.length === 0) return;
    const serverIds = new Set(messages.map((message) => message.id));
    const acknowledged = optimistic.filter((message) => serverIds.has(message.id));
    if (acknowledged.length === 0) return;
    untrack(() => {
      for (const message of acknowledged) {
        if (acknowledgedIds.has(message.id)) continue;
        acknowledgedIds.add(message.id);
        const urls = collectUserMessageBlobPreviewUrls(message);
        if (urls.length > 0) input.handoffAttachmentPreviews(message.id, urls);
      }
    });
    const cancel = nextTick(() => {
      setOptimisticMessages((list) => {
        const kept = list.filter((message) => !serverIds.has(message.id));
        return kept.length === list.length ? list : kept;
      });
    });
    onCleanup(cancel);
  });

  createEffect(
    on(
      () => [input.draftId, input.threadId] as const,
      () => {
        for (const message of untrack(optimisticMessages)) revokeMessage(message);
        setOptimisticMessages([]);
        dispatch.resetLocalDispatch();
      },
      { defer: true },
    ),
  );

  // Sending ------------------------------------------------------------------------------------------------------
  const persistThreadSettingsForNextTurn: ChatSendApi["persistThreadSettingsForNextTurn"] = async (settings) => {
    const thread = untrack(() => input.serverThread);
    if (!thread) return SUCCESS;
    const environmentId = untrack(() => input.environmentId);
    const plan = planThreadSettingsForNextTurn({
      thread,
      modelSelection: settings.modelSelection,
      branch: settings.branch,
      runtimeMode: settings.runtimeMode,
      interactionMode: settings.interactionMode,
    });
    let result = SUCCESS;
    if (plan.metadata) {
      result = await run("updateMetadata", environmentId, { threadId: settings.threadId as never, ...plan.metadata } as never);
      if (Exit.isFailure(result)) return result;
    }
    if (plan.runtimeMode) {
      result = await run("setRuntimeMode", environmentId, {
        threadId: settings.threadId as never,
        runtimeMode: plan.runtimeMode,
        createdAt: settings.createdAt,
      });
      if (Exit.isFailure(result)) return result;
    }
    if (plan.interactionMode) {
      result = await run("setInteractionMode", environmentId, {
        threadId: settings.threadId as never,
        interactionMode: plan.interactionMode,
        createdAt: settings.createdAt,
      });
    }
    return result;
  };

  const onSend: ChatSendApi["onSend"] = async (event, direct) => {
    event?.preventDefault();
    // One read of everything, so the whole run stays bound to the thread and choices it began with.
    const s = untrack(() => ({
      thread: input.activeThread,
      serverThread: input.serverThread,
      isServerThread: input.isServerThread,
      isLocalDraft: input.isLocalDraftThread,
      environmentId: input.environmentId,
      draftId: input.draftId,
      target: input.composerDraftTarget,
      threadKey: input.activeThreadKey,
      project: input.activeProject,
      draftThread: input.draftThread,
      busy: dispatch.isSendBusy(),
      loading: input.threadDetailLoading,
      unavailable: input.environmentUnavailable,
      unavailableEnvironment: input.unavailableEnvironment,
      pendingProgress: input.pending.hasActivePendingProgress,
      composer: input.composer,
      refs: input.composerRefs,
      runtimeMode: input.runtimeMode,
      interactionMode: input.interactionMode,
      sendEnvMode: sendEnvMode(),
      activeThreadBranch: activeThreadBranch(),
      startFromOrigin: startFromOrigin(),
      mismatch: localCheckoutBranchMismatch(),
      worktreePath: worktreePath(),
      isDraftHeroState: input.isDraftHeroState,
    }));
    const notice = () => {
      if (direct) services.toast(ANNOTATION_NOTICE);
    };
    const thread = s.thread;
    if (!thread || s.busy || isConnecting() || sendInFlight) return notice();
    // Checked before the detail's loading: an environment that is not connected cannot send the detail, and a send
    // that waited on it would be lost without a word.
    if (s.unavailable) {
      services.toast({ type: "warning", ...unavailableSendToast(s.unavailableEnvironment) });
      return;
    }
    if (s.loading) return notice();
    if (s.pendingProgress) {
      if (direct) return notice();
      untrack(() => input.pending.onAdvanceActivePendingUserInput());
      return;
    }
    const context = s.composer?.getSendContext();
    if (!context || !context.providerAvailable) return notice();

    const merged = mergeDirectAnnotationIntoSend({ images: context.images, previewAnnotations: context.previewAnnotations, direct });
    const images = merged.images;
    const prompt = s.refs.promptRef.current;
    const sendState = deriveComposerSendState({
      prompt,
      imageCount: images.length,
      terminalContexts: context.terminalContexts,
      elementContextCount: context.elementContexts.length + merged.previewAnnotations.length + context.reviewComments.length,
    });
    if (!sendState.hasSendableContent) {
      untrack(() => input.shakeComposer());
      if (sendState.expiredTerminalContextCount > 0) {
        services.toast({ type: "warning", ...buildExpiredTerminalContextToastCopy(sendState.expiredTerminalContextCount, "empty") });
      }
      return;
    }
    if (!s.project) {
      services.toast({ type: "warning", title: "Choose a project first", description: "This draft no longer points to an available project." });
      return;
    }
    const plan = resolveSendWorktreePlan({
      isServerThread: s.isServerThread,
      messageCount: thread.messages.length,
      sendEnvMode: s.sendEnvMode,
      worktreePath: s.worktreePath,
      activeThreadBranch: s.activeThreadBranch,
    });
    if (plan.missingBaseBranch) {
      input.setThreadError(thread.id, WORKTREE_BASE_BRANCH_REQUIRED_MESSAGE);
      return;
    }

    sendInFlight = true;
    const errorOrigin = { threadKey: s.isServerThread ? s.threadKey : null, draftId: s.isServerThread ? null : (s.draftId ?? thread.id) };
    let turnStarted = false;
    try {
      if (s.isDraftHeroState && s.threadKey) {
        const threadKey = s.threadKey;
        const transition = services.runComposerTransition ?? (async (update: () => void) => update());
        try {
          await transition(() => untrack(() => input.dockDraftHero(threadKey)));
        } catch {
          // A failed transition still docked the hero.
        }
      }
      dispatch.beginLocalDispatch({ preparingWorktree: plan.baseBranch !== null });
      const sentImages = [...images];
      const sentTerminalContexts = [...sendState.sendableTerminalContexts];
      const sentElementContexts = [...context.elementContexts];
      const sentAnnotations = [...merged.previewAnnotations];
      const sentReviewComments = [...context.reviewComments];

      const messageText = buildMessageTextWithContexts(
        {
          prompt,
          // Every context, so the n-th placeholder gets the n-th label; the block leaves out those without text.
          terminalContexts: context.terminalContexts,
          elementContexts: sentElementContexts,
          previewAnnotations: sentAnnotations,
          reviewComments: sentReviewComments,
        },
        services.messageBlocks,
      );
      const messageId = services.newMessageId();
      const createdAt = nowIso();
      const outgoing = formatOutgoingPrompt({
        provider: context.selectedProvider,
        model: context.selectedModel,
        models: context.selectedProviderModels,
        effort: context.selectedPromptEffort,
        text: messageText,
      });
      const reads = Promise.all(sentImages.map((image) => readImage(image.file))).then(
        (urls) => ({ ok: true as const, urls }),
        (error: unknown) => ({ ok: false as const, error }),
      );
      if (s.threadKey) untrack(() => input.timeline?.beginAnchoringNewTurn(messageId, `${thread.environmentId}:${thread.id}`));
      const optimistic: TimelineMessage = {
        id: messageId as never,
        role: "user",
        text: outgoing,
        ...(sentImages.length > 0
          ? {
              attachments: sentImages.map((image) => ({
                type: "image" as const,
                id: image.id as never,
                name: image.name,
                mimeType: image.mimeType,
                sizeBytes: image.sizeBytes,
                previewUrl: image.previewUrl,
              })) as never,
            }
          : {}),
        turnId: null,
        streaming: false,
        createdAt,
        updatedAt: createdAt,
      };
      setOptimisticMessages((list) => [...list, optimistic]);
      input.setThreadError(thread.id, null);
      if (sendState.expiredTerminalContextCount > 0) {
        services.toast({ type: "warning", ...buildExpiredTerminalContextToastCopy(sendState.expiredTerminalContextCount, "omitted") });
      }
      s.refs.promptRef.current = "";
      services.drafts.clearComposerContent(s.target);
      s.composer?.resetCursorState();

      const title = deriveThreadTitleFromSend({
        trimmedPrompt: sendState.trimmedPrompt,
        images: sentImages,
        terminalContexts: sentTerminalContexts,
        elementContexts: sentElementContexts,
      });

      let failure: { readonly error: unknown; readonly interrupted: boolean } | null = null;
      const fail = (result: AtomCommandResult<unknown, unknown>) => {
        if (Exit.isSuccess(result) || failure) return;
        const found = commandFailureError(result);
        failure = { error: found?.error, interrupted: found === null };
      };
      if (s.isServerThread) {
        if (thread.messages.length === 0) fail(await run("updateMetadata", s.environmentId, { threadId: thread.id as never, title }));
        if (!failure) {
          fail(
            await persistThreadSettingsForNextTurn({
              threadId: thread.id,
              createdAt,
              ...(context.selectedModel ? { modelSelection: context.selectedModelSelection } : {}),
              ...(s.mismatch ? { branch: s.mismatch.currentBranch } : {}),
              runtimeMode: s.runtimeMode,
              interactionMode: s.interactionMode,
            }),
          );
        }
      }
      const read = await reads;
      if (!read.ok && !failure) failure = { error: read.error, interrupted: false };

      if (!failure && read.ok) {
        const bootstrap = buildTurnStartBootstrap({
          isServerThread: s.isServerThread,
          createThread: s.isLocalDraft
            ? {
                projectId: s.project.id,
                title,
                modelSelection: resolveThreadCreateModelSelection({
                  selection: context.selectedModelSelection,
                  selectedModel: context.selectedModel || null,
                  projectDefaultModel: s.project.defaultModelSelection?.model ?? null,
                }),
                runtimeMode: s.runtimeMode,
                interactionMode: s.interactionMode,
                branch: s.activeThreadBranch,
                worktreePath: s.worktreePath,
                createdAt: s.draftThread?.createdAt ?? thread.createdAt,
              }
            : null,
          projectCwd: s.project.workspaceRoot,
          worktreeBaseBranch: plan.baseBranch,
          startFromOrigin: s.startFromOrigin,
          randomHex: services.randomHex,
        });
        dispatch.beginLocalDispatch({ preparingWorktree: false });
        const result = await run("startTurn", s.environmentId, {
          threadId: thread.id as never,
          message: {
            messageId: messageId as never,
            role: "user",
            text: outgoing,
            attachments: sentImages.map((image, index) => ({
              type: "image" as const,
              name: image.name,
              mimeType: image.mimeType,
              sizeBytes: image.sizeBytes,
              dataUrl: read.urls[index]!,
            })) as never,
          },
          modelSelection: context.selectedModelSelection,
          titleSeed: title,
          runtimeMode: s.runtimeMode,
          interactionMode: s.interactionMode,
          ...(bootstrap ? { bootstrap: bootstrap as never } : {}),
          createdAt,
        });
        fail(result);
        if (Exit.isSuccess(result)) {
          turnStarted = true;
          untrack(() => input.acknowledgeActiveThreadWoke());
        }
      }

      if (failure) {
        const { error, interrupted } = failure as { readonly error: unknown; readonly interrupted: boolean };
        restoreFailedSend({
          target: s.target,
          refs: s.refs,
          composer: s.composer,
          messageId,
          prompt,
          images: sentImages,
          terminalContexts: sentTerminalContexts,
          elementContexts: sentElementContexts,
          previewAnnotations: sentAnnotations,
          reviewComments: sentReviewComments,
        });
        if (!interrupted) input.setThreadError(thread.id, chatActionErrorMessage(error, SEND_FAILED_MESSAGE), errorOrigin);
      }
    } finally {
      sendInFlight = false;
      if (!turnStarted) {
        untrack(() => input.releaseDraftHeroDock(s.threadKey));
        dispatch.resetLocalDispatch();
      }
    }
  };

  /** Puts a failed send back: into the composer when it still shows that send's target, else into that target's draft. */
  const restoreFailedSend = (failed: {
    readonly target: ComposerDraftTarget;
    readonly refs: ChatComposerRefs;
    readonly composer: ChatComposerHandle | null;
    readonly messageId: string;
    readonly prompt: string;
    readonly images: ReadonlyArray<SendImage>;
    readonly terminalContexts: ReadonlyArray<SendTerminalContext>;
    readonly elementContexts: ReadonlyArray<SendElementContext>;
    readonly previewAnnotations: ReadonlyArray<PreviewAnnotationPayload>;
    readonly reviewComments: ReadonlyArray<unknown>;
  }) => {
    const drafts = services.drafts;
    const stillShown = sameTarget(untrack(() => input.composerDraftTarget), failed.target);
    const draft = drafts.getComposerDraft(failed.target);
    const empty = stillShown
      ? shouldRestoreComposerAfterFailedSend({
          prompt: failed.refs.promptRef.current,
          imageCount: failed.refs.composerImagesRef.current.length,
          terminalContextCount: failed.refs.composerTerminalContextsRef.current.length,
          elementContextCount: failed.refs.composerElementContextsRef.current.length,
          previewAnnotationCount: draft?.previewAnnotations.length ?? 0,
          reviewCommentCount: draft?.reviewComments.length ?? 0,
        })
      : shouldRestoreComposerAfterFailedSend({
          prompt: draft?.prompt ?? "",
          imageCount: draft?.images.length ?? 0,
          terminalContextCount: draft?.terminalContexts.length ?? 0,
          elementContextCount: draft?.elementContexts.length ?? 0,
          previewAnnotationCount: draft?.previewAnnotations.length ?? 0,
          reviewCommentCount: draft?.reviewComments.length ?? 0,
        });
    if (!empty) return;
    const { next, removed } = (() => {
      const result = removeOptimisticUserMessage(untrack(optimisticMessages), failed.messageId);
      return { next: result.messages, removed: result.removed };
    })();
    setOptimisticMessages(next);
    if (removed) revokeMessage(removed);
    const images = failed.images.map((image) => cloneComposerImageForRetry(image, services.createObjectUrl));
    drafts.setPrompt(failed.target, failed.prompt);
    if (images.length > 0) drafts.addImages(failed.target, images as never);
    drafts.setTerminalContexts(failed.target, failed.terminalContexts as never);
    drafts.setElementContexts(failed.target, failed.elementContexts as never);
    drafts.setPreviewAnnotations(failed.target, failed.previewAnnotations);
    drafts.setReviewComments(failed.target, failed.reviewComments);
    if (!stillShown) return;
    failed.refs.promptRef.current = failed.prompt;
    failed.refs.composerImagesRef.current = images;
    failed.refs.composerTerminalContextsRef.current = failed.terminalContexts;
    failed.refs.composerElementContextsRef.current = failed.elementContexts;
    failed.composer?.resetCursorState({ cursor: failed.prompt.length, prompt: failed.prompt, detectTrigger: true });
  };

  // Turn controls --------------------------------------------------------------------------------------------------
  const actOnThread = async (
    send: (thread: SendThread, environmentId: string) => Promise<AtomCommandResult<unknown, unknown>>,
    fallback: string,
  ) => {
    const thread = untrack(() => input.activeThread);
    if (!thread) return;
    const result = await send(thread, untrack(() => input.environmentId));
    const failure = commandFailureError(result);
    if (failure) input.setThreadError(thread.id, chatActionErrorMessage(failure.error, fallback));
  };

  const onInterrupt = () =>
    actOnThread(
      (thread, environmentId) => run("interruptTurn", environmentId, buildThreadTurnInterruptInput(thread) as never),
      INTERRUPT_FAILED_MESSAGE,
    );

  const onStopSession = () =>
    actOnThread((thread, environmentId) => {
      dispatch.resetLocalDispatch();
      return run("stopSession", environmentId, { threadId: thread.id as never }, { label: STOP_SESSION_LABEL, reportFailure: true });
    }, STOP_FAILED_MESSAGE);

  const showReloadTools = createMemo(() =>
    shouldShowConversationReloadTools({
      restartable: hasRestartableSession({
        hasThread: threadId() !== null,
        isServerThread: input.isServerThread,
        session: sessionStatus() === null ? null : { status: sessionStatus()! },
      }),
      selectedProvider: input.selectedProvider,
    }),
  );

  const handleReloadTools = async () => {
    const id = untrack(threadId);
    if (id === null || !untrack(showReloadTools) || untrack(reloadToolsPending)) return;
    setReloadToolsPending(true);
    try {
      await run("restartSession", untrack(() => input.environmentId), { threadId: id as never }, {
        label: RESTART_SESSION_LABEL,
        reportFailure: true,
      });
    } finally {
      setReloadToolsPending(false);
    }
  };

  const handleRuntimeModeChange = (mode: RuntimeMode) => {
    untrack(() => {
      if (mode === input.runtimeMode) return;
      services.drafts.setRuntimeMode(input.composerDraftTarget, mode);
      if (input.isLocalDraftThread) services.drafts.setDraftThreadContext(input.composerDraftTarget, { runtimeMode: mode });
      input.scheduleComposerFocus();
    });
  };

  const modelBlock = (instanceId: string, model: string) =>
    untrack(() =>
      getStartedThreadModelChangeBlockReason({
        thread: input.activeThread,
        session: input.activeThread?.session ?? null,
        nextInstanceId: instanceId,
        nextModel: model,
        providers: input.providerStatuses,
      }),
    );

  const getModelDisabledReason = (instanceId: string, model: string) =>
    untrack(threadId) === null ? null : formatModelDisabledReason(modelBlock(instanceId, model));

  const onProviderModelSelect = (instanceId: string, model: string) => {
    untrack(() => {
      const thread = input.activeThread;
      if (!thread) return;
      const blocked = isProviderInstanceSwitchBlocked({
        lockedProvider: input.lockedProvider,
        chosenInstanceId: instanceId,
        sessionInstanceId: thread.session?.providerInstanceId ?? null,
        providers: input.providerStatuses,
      });
      if (blocked) return input.scheduleComposerFocus();
      const resolved = services.resolveModelForInstance ? services.resolveModelForInstance(instanceId, model) : model;
      if (!resolved) return input.scheduleComposerFocus();
      const block = modelBlock(instanceId, resolved);
      if (block) {
        services.toast({ type: "warning", title: block.title, description: block.description });
        return input.scheduleComposerFocus();
      }
      const selection = { instanceId, model: resolved } as ModelSelection;
      services.drafts.setModelSelection(input.composerDraftTarget, selection);
      services.drafts.setStickyModelSelection(selection);
      input.scheduleComposerFocus();
    });
  };

  const onRevertToTurnCount = async (turnCount: number) => {
    const confirm = services.confirm;
    const s = untrack(() => ({
      thread: input.activeThread,
      environmentId: input.environmentId,
      unavailable: input.environmentUnavailable,
      label: input.environmentUnavailableLabel,
      phase: input.phase,
      busy: dispatch.isSendBusy(),
      reverting: isRevertingCheckpoint(),
    }));
    if (!confirm || !s.thread || s.reverting) return;
    const blocked = resolveCheckpointRevertBlockReason({
      environmentUnavailable: s.unavailable,
      environmentLabel: s.label,
      phase: s.phase,
      isSendBusy: s.busy,
      isConnecting: isConnecting(),
    });
    if (blocked) {
      input.setThreadError(s.thread.id, blocked);
      return;
    }
    if (!(await confirm(buildCheckpointRevertConfirmMessage(turnCount)))) return;
    setIsRevertingCheckpoint(true);
    input.setThreadError(s.thread.id, null);
    const result = await run("revertCheckpoint", s.environmentId, { threadId: s.thread.id as never, turnCount: turnCount as never });
    const failure = commandFailureError(result);
    if (failure) input.setThreadError(s.thread.id, chatActionErrorMessage(failure.error, REVERT_FAILED_MESSAGE));
    setIsRevertingCheckpoint(false);
  };

  const onRevertUserMessage = (messageId: string) => {
    const count = untrack(() => input.revertTurnCountByUserMessageId.get(messageId));
    if (count !== undefined) void onRevertToTurnCount(count);
  };

  const retryFailedStart: ChatSendApi["retryFailedStart"] = async (retry) => {
    const s = untrack(() => ({ thread: input.serverThread, environmentId: input.environmentId, interactionMode: input.interactionMode }));
    if (!s.thread) return;
    const threadId = s.thread.id;
    // The composer shows the mode the message goes with, and later sends keep it.
    handleRuntimeModeChange(retry.mode);
    input.setThreadError(threadId, null);
    const createdAt = nowIso();
    const failed = (result: AtomCommandResult<unknown, unknown>) => {
      const failure = commandFailureError(result);
      if (failure) input.setThreadError(threadId, chatActionErrorMessage(failure.error, SEND_FAILED_MESSAGE));
      return failure !== null || !Exit.isSuccess(result);
    };
    if (failed(await run("setRuntimeMode", s.environmentId, { threadId: threadId as never, runtimeMode: retry.mode, createdAt }))) return;
    // The same message again: the thread keeps one copy of it, and the new turn answers it.
    const started = await run("startTurn", s.environmentId, {
      threadId: threadId as never,
      message: { messageId: retry.messageId as never, role: "user", text: retry.text, attachments: [] },
      runtimeMode: retry.mode,
      interactionMode: s.interactionMode,
      createdAt,
    });
    failed(started);
  };

  return {
    isSendBusy: dispatch.isSendBusy,
    isPreparingWorktree: dispatch.isPreparingWorktree,
    localDispatchStartedAt: dispatch.localDispatchStartedAt,
    resetLocalDispatch: dispatch.resetLocalDispatch,
    isConnecting,
    optimisticMessages,
    showReloadTools,
    reloadToolsPending,
    handleReloadTools,
    handleRuntimeModeChange,
    onProviderModelSelect,
    getModelDisabledReason,
    canOverrideServerThreadEnvMode: canOverride,
    envMode,
    activeThreadBranch,
    startFromOrigin,
    sendEnvMode,
    localCheckoutBranchMismatch,
    onEnvModeChange: (mode) =>
      untrack(() => {
        if (canOverride()) {
          setPendingEnvMode(mode);
          input.scheduleComposerFocus();
        }
        if (input.isLocalDraftThread) {
          services.drafts.setDraftThreadContext(input.composerDraftTarget, {
            envMode: mode,
            startFromOrigin: mode === "worktree" && input.newWorktreesStartFromOrigin,
            ...(mode === "worktree" && input.draftThread?.worktreePath ? { worktreePath: null } : {}),
          });
          input.scheduleComposerFocus();
        }
      }),
    onStartFromOriginChange: (value) =>
      untrack(() => {
        const id = threadId();
        if (canOverride() && id !== null) setPendingStartFromOriginRecord((record) => setPendingStartFromOrigin(record, id, value));
        if (input.isLocalDraftThread) services.drafts.setDraftThreadContext(input.composerDraftTarget, { startFromOrigin: value });
      }),
    setPendingServerThreadBranch: (branch) => setPendingBranch(branch),
    onSend,
    onInterrupt,
    onStopSession,
    isRevertingCheckpoint,
    onRevertToTurnCount,
    onRevertUserMessage,
    retryFailedStart,
    persistThreadSettingsForNextTurn,
  };
};
