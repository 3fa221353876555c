// The prompt box at the foot of a thread. It keeps no content: the draft lives in the draft store under its target,
// sends go to the thread view's send unit, answers to its pending unit. What it owns is transient: the cursor, the
// menu trigger and highlight, the model picker's open state.
import type { ModelSelection, ProviderApprovalDecision, ServerProvider } from "@kavri/contracts";
import { serializeComposerFileLink } from "@kavri/shared/composerTokens";
import AlertTriangleIcon from "lucide-solid/icons/circle-exclamation-point";
import ArrowUpIcon from "lucide-solid/icons/arrow-up";
import { batch, createEffect, createMemo, createSignal, on, onCleanup, onMount, Show, untrack, type JSX } from "solid-js";
import { ChunkBoundary } from "../../ui/boundary/lazyChunk.ts";
import { Portal } from "solid-js/web";
import {
  buildPathItems,
  buildSkillItems,
  buildSlashItems,
  composerSearchKey,
  extendRangeForTrailingSpace,
  moveComposerMenuHighlight,
  resolveComposerMenuActiveItemId,
  type ComposerCommandItem,
} from "./composerCommandMenu.logic.ts";
import { applyProviderEnableSettings, composerPlaceholder, resolveComposerProvider, sameProviderResolution } from "./composerProviderResolution.logic.ts";
import { createComposerFooterLayout } from "./createComposerFooterLayout.ts";
import { resolveComposerUnavailableCause } from "./composerPrimaryActions.logic.ts";
import { DEFAULT_RESOLVED_KEYBINDINGS } from "@kavri/shared/keybindings";
import type { ResolvedKeybindingRule, RuntimeMode } from "@kavri/contracts";
import { compressImageForStash } from "./drafts/imageCompression.ts";
import { hydrateImagesFromPersisted } from "./drafts/composerDraftPersistence.ts";
import { promptStashStore } from "./drafts/promptStashStore.ts";
import { ComposerFooterModeControls, ComposerReloadToolsControl } from "./ComposerControls.tsx";
import { ComposerPrimaryActions } from "./ComposerPrimaryActions.tsx";
import { ComposerStashBadge, ComposerStashMenu } from "./ComposerStash.tsx";
import { createComposerStash } from "./createComposerStash.ts";
import { deriveComposerSendState } from "./composerSendState.logic.ts";
import type { ComposerPromptEditorHandle } from "./editor/ComposerPromptEditor.tsx";
import { ComposerPromptEditorPending, LazyComposerPromptEditor } from "./editor/lazyPromptEditor.tsx";
import type { ComposerCommandKey } from "./editor/index.ts";
import { Button } from "../../ui/controls/button.tsx";
import { toastManager } from "../../ui/toast/toast.ts";
import { cn } from "../../lib/cn.ts";
import { replaceEqualDeep } from "../../lib/replaceEqualDeep.ts";
import type { PendingApproval, PendingUserInput } from "../timeline/index.ts";
import {
  clampCollapsedComposerCursor,
  collapseExpandedComposerCursor,
  detectComposerTrigger,
  expandCollapsedComposerCursor,
  replaceTextRange,
  shouldSubmitComposerOnEnter,
  type ComposerTrigger,
} from "./editor/composerCursor.logic.ts";
import { composerDraftStore, selectComposerThreadDraft } from "./drafts/composerDraftStore.ts";
import type { ComposerThreadTarget } from "./drafts/composerDraftState.ts";
import { deriveEffectiveComposerModelState } from "./drafts/composerModelSelection.logic.ts";
import { ComposerModelPicker, composerModelResolvers, getComposerPromptInjectionState, getComposerProviderState } from "../modelPicker/index.ts";
import { deriveLatestContextWindowSnapshot, formatProviderDisplayName, type ContextWindowActivity } from "../../lib/contextWindow.ts";
import { CompactComposerControlsMenu } from "./CompactComposerControlsMenu.tsx";
import { ComposerTraits, composerTraitsInput } from "./ComposerTraits.tsx";
import { ContextWindowMeter } from "./ContextWindowMeter.tsx";
import type { PendingUserInputDrafts, PendingUserInputProgress } from "./pendingUserInput.logic.ts";
import { createModelSelection } from "@kavri/shared/modelOptions";
import { ComposerCommandMenu } from "./ComposerCommandMenu.tsx";
import { ComposerPendingReviewComments, isPendingReviewComment } from "./ComposerPendingReviewComments.tsx";
import {
  ComposerPendingElementContexts,
  ComposerPreviewAnnotationCards,
  isElementContextSelection,
  isPreviewAnnotationPayload,
  type PendingElementContext,
} from "../preview/index.ts";
import { pendingApprovalPlaceholder } from "./composerPending.logic.ts";
import { ComposerPendingApprovalActions, ComposerPendingApprovalPanel, ComposerPendingUserInputPanel } from "./ComposerPendingPanels.tsx";
import { createComposerPathSearch, type PathSearchFamily } from "./createComposerPathSearch.ts";
import { createIdentityProps } from "./createIdentityProps.ts";
import { ComposerImageThumbnails } from "./ComposerImageThumbnails.tsx";
import { createComposerAttachments } from "./createComposerAttachments.ts";
import {
  insertInlineTerminalContextPlaceholder,
  removeInlineTerminalContextPlaceholder,
  type TerminalContextSelection,
} from "./composerTerminalContexts.ts";
import type { ExpandedImagePreviewModel } from "../imageViewer/index.ts";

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
  /** The thread's work log; its latest token-usage report draws the context-window meter. */
  readonly contextWindowActivities?: readonly ContextWindowActivity[] | undefined;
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

const EMPTY_TERMINAL_CONTEXTS: readonly never[] = [];

export function ChatComposer(componentProps: { readonly source: ChatComposerPropsSource }): JSX.Element {
  const props = createIdentityProps(componentProps.source.props);

  // -- The draft, one derived value per field -------------------------------------------------------------------
  const [storeState, setStoreState] = createSignal(composerDraftStore.getState(), { equals: false });
  onCleanup(composerDraftStore.subscribe((state) => setStoreState(() => state)));
  const draft = createMemo(() => selectComposerThreadDraft(storeState(), props.composerDraftTarget));
  const field = <K extends keyof ReturnType<typeof draft>>(key: K) => createMemo(() => draft()[key]);
  const draftPrompt = field("prompt");
  const draftImages = field("images");
  const draftTerminalContexts = field("terminalContexts");
  const draftElementContexts = field("elementContexts");
  const draftPreviewAnnotations = field("previewAnnotations");
  const draftReviewComments = field("reviewComments");
  const draftModelFields = createMemo(
    () => ({ activeProvider: draft().activeProvider, modelSelectionByProvider: draft().modelSelectionByProvider }),
    undefined,
    { equals: (a, b) => a.activeProvider === b.activeProvider && a.modelSelectionByProvider === b.modelSelectionByProvider },
  );

  // -- Transient state ------------------------------------------------------------------------------------------
  const initialPrompt = untrack(draftPrompt);
  const [cursor, setCursor] = createSignal(clampCollapsedComposerCursor(initialPrompt, Number.POSITIVE_INFINITY));
  const [trigger, setTrigger] = createSignal<ComposerTrigger | null>(detectComposerTrigger(initialPrompt, initialPrompt.length), {
    equals: (a, b) => a === b || (a !== null && b !== null && a.kind === b.kind && a.query === b.query && a.rangeStart === b.rangeStart && a.rangeEnd === b.rangeEnd),
  });
  const [highlighted, setHighlighted] = createSignal<{ id: string | null; key: string | null }>({ id: null, key: null });
  const [modelPickerOpen, setModelPickerOpen] = createSignal(false);
  const [focused, setFocused] = createSignal(false);
  const [isMobile, setIsMobile] = createSignal(false);
  const [anchor, setAnchor] = createSignal<HTMLDivElement>();
  let editor: ComposerPromptEditorHandle | null = null;
  let selectLocked = false;
  const frames = new Set<number>();
  const nextFrame = (run: () => void) => {
    const id = requestAnimationFrame(() => {
      frames.delete(id);
      run();
    });
    frames.add(id);
    return id;
  };
  const cancelFrame = (id: number | undefined) => {
    if (id === undefined) return;
    cancelAnimationFrame(id);
    frames.delete(id);
  };
  onCleanup(() => frames.forEach((id) => cancelAnimationFrame(id)));
  // Focus comes a frame after a write (a menu's pointer or key event must finish first); keys typed in that frame
  // already moved on from the write, and placing the caret back would put their letters out of order.
  const focusAfterWrite = (text: string, at: number) =>
    nextFrame(() => {
      const now = editor?.readSnapshot();
      if (now && (now.value !== text || now.cursor !== at)) return;
      editor?.focusAt(at);
    });

  // -- Provider and model -----------------------------------------------------------------------------------------
  const configuredProviders = createMemo(() => applyProviderEnableSettings(props.providerStatuses, props.settings));
  // A thread switch hands over the new thread's selection and session: between threads on the same provider and
  // model they resolve alike, and the model state below is not derived again.
  const threadModelSelection = createMemo<ModelSelection | null | undefined>((previous) => replaceEqualDeep(previous, props.activeThreadModelSelection));
  const resolution = createMemo(
    () =>
      resolveComposerProvider({
        providers: configuredProviders(),
        lockedProvider: props.lockedProvider,
        draftActiveProvider: draftModelFields().activeProvider,
        sessionInstanceId: props.activeThread?.session?.providerInstanceId ?? null,
        threadSelection: threadModelSelection(),
        projectSelection: props.activeProjectDefaultModelSelection,
        hasActiveThread: props.activeThread !== undefined,
      }),
    undefined,
    { equals: sameProviderResolution },
  );
  const selectedEntry = createMemo(() => resolution().selectedEntry);
  const providerAvailable = createMemo(() => selectedEntry() !== null);
  const modelState = createMemo(() =>
    deriveEffectiveComposerModelState({
      draft: draftModelFields(),
      providers: props.providerStatuses,
      selectedDriverKind: resolution().selectedDriverKind,
      selectedInstanceId: resolution().selectedInstanceId,
      threadModelSelection: threadModelSelection(),
      projectDefaultModelSelection: props.activeProjectDefaultModelSelection,
      settings: props.settings,
    }, composerModelResolvers),
  );
  // The prompt's "ultrathink" dresses the composer when the model takes its effort from the prompt.
  const providerState = createMemo(() =>
    getComposerProviderState({
      provider: resolution().selectedDriverKind,
      model: modelState().selectedModel,
      models: selectedEntry()?.models ?? [],
      modelOptions: modelState().modelOptions?.[resolution().selectedInstanceId],
      promptInjectionState: getComposerPromptInjectionState(draftPrompt()),
    }),
  );
  const contextWindow = createMemo(() => deriveLatestContextWindowSnapshot(props.contextWindowActivities ?? []));
  // A turn carries a value for every option the model has, not only the ones the user touched.
  const selectedModelSelection = createMemo(() =>
    createModelSelection(resolution().selectedInstanceId, modelState().selectedModel, providerState().modelOptionsForDispatch),
  );

  // -- Interaction state --------------------------------------------------------------------------------------------
  const approvalPending = () => props.activePendingApproval !== null;
  const activeQuestion = () => props.activePendingProgress?.activeQuestion ?? null;
  const questionPending = () => props.pendingUserInputs.length > 0 && props.activePendingProgress !== null;
  const editorValue = () => (approvalPending() ? "" : questionPending() ? (props.activePendingProgress?.customAnswer ?? "") : draftPrompt());
  const menuTrigger = () => (approvalPending() ? null : trigger());

  // -- Mirrors for the send and pending units -------------------------------------------------------------------------
  createEffect(
    on(draftPrompt, (prompt) => {
      // An edit from the editor already wrote the ref and the cursor; only an outside change needs the clamp.
      if (props.promptRef.current === prompt) return;
      props.promptRef.current = prompt;
      if (!questionPending()) setCursor((current) => clampCollapsedComposerCursor(prompt, current));
    }),
  );
  createEffect(() => (props.composerImagesRef.current = draftImages()));
  createEffect(() => (props.composerTerminalContextsRef.current = draftTerminalContexts()));
  createEffect(() => (props.composerElementContextsRef.current = draftElementContexts()));

  const detectAt = (text: string, expanded: number) => setTrigger(detectComposerTrigger(text, expanded));
  const moveToEndOf = (text: string) => {
    const collapsed = clampCollapsedComposerCursor(text, Number.POSITIVE_INFINITY);
    setCursor(collapsed);
    detectAt(text, text.length);
  };

  // The custom answer of a pending question is the editor's text; a new question puts the caret at its end.
  let syncedPair: string | null = null;
  createEffect(() => {
    const progress = props.activePendingProgress;
    const requestId = props.pendingUserInputs[0]?.requestId ?? null;
    if (!progress || !progress.activeQuestion) {
      syncedPair = null;
      return;
    }
    const pair = `${requestId}\u0000${progress.activeQuestion.id}`;
    const answer = progress.customAnswer;
    if (pair !== syncedPair || untrack(() => props.promptRef.current) !== answer) {
      props.promptRef.current = answer;
      batch(() => {
        moveToEndOf(answer);
        setHighlighted({ id: null, key: null });
      });
    }
    syncedPair = pair;
  });

  // A new thread or draft: the caret goes to the end of its prompt and the trigger there reopens the menu.
  createEffect(
    on(
      () => [props.draftId, props.activeThreadId] as const,
      () => {
        batch(() => {
          setHighlighted({ id: null, key: null });
          moveToEndOf(props.promptRef.current);
          attachments.resetDrag();
        });
      },
      { defer: true },
    ),
  );

  // -- Menu ---------------------------------------------------------------------------------------------------------------
  const pathTarget = createMemo(() => {
    const current = menuTrigger();
    const isPath = current?.kind === "path";
    return { environmentId: props.environmentId, cwd: isPath ? props.gitCwd : null, query: isPath ? current.query : null };
  });
  const pathSearch = createComposerPathSearch(pathTarget, { registry: untrack(() => props.atomRegistry), search: (target) => props.searchEntries(target) });
  const menuItems = createMemo((): ReadonlyArray<ComposerCommandItem> => {
    const current = menuTrigger();
    if (!current) return [];
    const entry = selectedEntry();
    if (current.kind === "path") return buildPathItems(pathSearch.entries());
    if (current.kind === "slash-command") return buildSlashItems(entry?.driver ?? null, entry?.slashCommands ?? [], current.query);
    return buildSkillItems(entry?.driver ?? null, entry?.skills ?? [], current.query);
  });
  const searchKey = createMemo(() => composerSearchKey(menuTrigger()));
  const menuLoading = () => menuTrigger()?.kind === "path" && (menuTrigger()?.query.trim() ?? "") !== "" && pathSearch.isPending();
  const activeItemId = createMemo(() =>
    resolveComposerMenuActiveItemId({
      items: menuItems(),
      highlightedItemId: highlighted().id,
      currentSearchKey: searchKey(),
      highlightedSearchKey: highlighted().key,
    }),
  );
  createEffect(() => {
    if (menuTrigger() === null) {
      setHighlighted({ id: null, key: null });
      return;
    }
    setHighlighted({ id: activeItemId(), key: searchKey() });
  });

  // -- Text replacement ---------------------------------------------------------------------------------------------------
  const applyPromptReplacement = (
    rangeStart: number,
    rangeEnd: number,
    replacement: string,
    options: { readonly expectedText?: string; readonly focusEditorAfterReplace?: boolean } = {},
  ): boolean => {
    const text = props.promptRef.current;
    const start = Math.min(Math.max(rangeStart, 0), text.length);
    const end = Math.min(Math.max(rangeEnd, start), text.length);
    if (options.expectedText !== undefined && text.slice(start, end) !== options.expectedText) return false;
    const next = replaceTextRange(text, start, end, replacement);
    const collapsed = collapseExpandedComposerCursor(next.text, next.cursor);
    const expanded = expandCollapsedComposerCursor(next.text, collapsed);
    props.promptRef.current = next.text;
    batch(() => {
      const question = activeQuestion();
      if (questionPending() && question) props.onChangeActivePendingUserInputCustomAnswer(question.id, next.text, collapsed, expanded, false);
      else composerDraftStore.setPrompt(props.composerDraftTarget, next.text);
      setCursor(collapsed);
      detectAt(next.text, expanded);
    });
    if (options.focusEditorAfterReplace !== false) focusAfterWrite(next.text, collapsed);
    return true;
  };

  const readSnapshot = (): ComposerSnapshot =>
    editor?.readSnapshot() ?? {
      value: props.promptRef.current,
      cursor: cursor(),
      expandedCursor: expandCollapsedComposerCursor(props.promptRef.current, cursor()),
      terminalContextIds: draftTerminalContexts().map((context) => context.id),
    };

  const openModelPicker = () => setModelPickerOpen(true);

  const onSelectItem = (item: ComposerCommandItem) => {
    if (selectLocked) return;
    selectLocked = true;
    nextFrame(() => (selectLocked = false));
    const snapshot = readSnapshot();
    const current = detectComposerTrigger(snapshot.value, snapshot.expandedCursor);
    if (!current) return;
    const expectedFrom = (end: number) => snapshot.value.slice(current.rangeStart, end);
    if (item.type === "slash-command") {
      const applied = applyPromptReplacement(current.rangeStart, current.rangeEnd, "", {
        expectedText: expectedFrom(current.rangeEnd),
        focusEditorAfterReplace: false,
      });
      if (applied) {
        setHighlighted({ id: null, key: null });
        // The editor restores its selection when it commits the cleared prompt; open the picker after that.
        nextFrame(openModelPicker);
      }
      return;
    }
    const replacement =
      item.type === "path" ? `${serializeComposerFileLink(item.path)} ` : item.type === "provider-slash-command" ? `/${item.command.name} ` : `$${item.skill.name} `;
    const end = extendRangeForTrailingSpace(snapshot.value, current.rangeEnd, replacement);
    if (applyPromptReplacement(current.rangeStart, end, replacement, { expectedText: expectedFrom(end) })) setHighlighted({ id: null, key: null });
  };

  // -- Submitting ----------------------------------------------------------------------------------------------------------
  const sendState = createMemo(() =>
    deriveComposerSendState({
      prompt: draftPrompt(),
      imageCount: draftImages().length,
      terminalContexts: draftTerminalContexts(),
      elementContextCount: draftElementContexts().length + draftPreviewAnnotations().length + draftReviewComments().length,
    }),
  );
  const submitComposer = (event?: Event) => {
    if (!providerAvailable() || props.sendDisabledReason !== null) {
      event?.preventDefault();
      return;
    }
    if (attachments.refuseWhileCompressing()) {
      event?.preventDefault();
      return;
    }
    void props.onSend(event);
  };

  const onCommandKeyDown = (key: ComposerCommandKey, event: KeyboardEvent): boolean => {
    if (key === "Tab" && event.shiftKey) return false;
    const snapshot = readSnapshot();
    const fresh = approvalPending() ? null : detectComposerTrigger(snapshot.value, snapshot.expandedCursor);
    if (menuTrigger() !== null || fresh !== null) {
      const items = menuItems();
      const selected = items.find((item) => item.id === activeItemId()) ?? items[0];
      if ((key === "ArrowDown" || key === "ArrowUp") && items.length > 0) {
        setHighlighted({ id: moveComposerMenuHighlight(items, highlighted().id, key), key: searchKey() });
        return true;
      }
      if ((key === "Enter" || key === "Tab") && selected) {
        onSelectItem(selected);
        return true;
      }
    }
    if (key === "Enter" && shouldSubmitComposerOnEnter({ isMobileViewport: isMobile(), shiftKey: event.shiftKey })) {
      submitComposer(event);
      return true;
    }
    return false;
  };

  const onEditorChange = (nextPrompt: string, nextCursor: number, expandedCursor: number, adjacent: boolean, terminalContextIds: readonly string[]) => {
    const question = activeQuestion();
    if (questionPending() && question) {
      batch(() => {
        setCursor(nextCursor);
        if (adjacent) setTrigger(null);
        else detectAt(nextPrompt, expandedCursor);
      });
      props.onChangeActivePendingUserInputCustomAnswer(question.id, nextPrompt, nextCursor, expandedCursor, adjacent);
      return;
    }
    props.promptRef.current = nextPrompt;
    batch(() => {
      composerDraftStore.setPrompt(props.composerDraftTarget, nextPrompt);
      const contexts = draftTerminalContexts();
      if (contexts.length !== terminalContextIds.length || contexts.some((context, index) => context.id !== terminalContextIds[index])) {
        const byId = new Map(contexts.map((context) => [context.id, context]));
        composerDraftStore.setTerminalContexts(
          props.composerDraftTarget,
          terminalContextIds.flatMap((id) => (byId.has(id) ? [byId.get(id)!] : [])),
        );
      }
      setCursor(nextCursor);
      if (adjacent) setTrigger(null);
      else detectAt(nextPrompt, expandedCursor);
    });
  };

  // -- Handle -----------------------------------------------------------------------------------------------------------------
  const handle: ChatComposerHandle = {
    focusAtEnd: () => editor?.focusAtEnd(),
    focusAt: (at) => editor?.focusAt(at),
    insertTextAtEnd: (text, options) => {
      if (text === "" || props.isConnecting || approvalPending() || questionPending() || props.projectSelectionRequired) return false;
      const current = props.promptRef.current;
      const boundary = options?.ensureLeadingBoundary && current !== "" && !/\s$/u.test(current) ? " " : "";
      return applyPromptReplacement(current.length, current.length, boundary + text);
    },
    openModelPicker,
    toggleModelPicker: () => (untrack(modelPickerOpen) ? setModelPickerOpen(false) : openModelPicker()),
    isModelPickerOpen: () => untrack(modelPickerOpen),
    readSnapshot,
    resetCursorState: (options) => {
      const prompt = options?.prompt ?? props.promptRef.current;
      const collapsed = clampCollapsedComposerCursor(prompt, options?.cursor ?? 0);
      batch(() => {
        setCursor(collapsed);
        setHighlighted({ id: null, key: null });
        if (options?.detectTrigger) detectAt(prompt, expandCollapsedComposerCursor(prompt, collapsed));
        else setTrigger(null);
      });
    },
    addTerminalContext: (selection) => {
      const thread = props.activeThread;
      if (!thread) return;
      const snapshot = readSnapshot();
      const next = insertInlineTerminalContextPlaceholder(snapshot.value, snapshot.expandedCursor);
      const context = { ...selection, id: crypto.randomUUID(), threadId: thread.id, createdAt: new Date().toISOString() };
      if (!composerDraftStore.insertTerminalContext(props.composerDraftTarget, next.prompt, context, next.contextIndex)) return;
      props.promptRef.current = next.prompt;
      const collapsedAt = collapseExpandedComposerCursor(next.prompt, next.cursor);
      batch(() => {
        setCursor(collapsedAt);
        detectAt(next.prompt, next.cursor);
      });
      focusAfterWrite(next.prompt, collapsedAt);
    },
    getSendContext: () =>
      untrack(() => {
        const selection = selectedModelSelection();
        return {
          prompt: props.promptRef.current,
          images: props.composerImagesRef.current as never,
          terminalContexts: props.composerTerminalContextsRef.current as never,
          elementContexts: props.composerElementContextsRef.current as never,
          previewAnnotations: draftPreviewAnnotations() as never,
          reviewComments: draftReviewComments(),
          selectedPromptEffort: providerState().promptEffort,
          selectedModelOptionsForDispatch: selection.options,
          selectedModelSelection: selection,
          providerAvailable: providerAvailable(),
          selectedProvider: resolution().selectedDriverKind,
          selectedModel: modelState().selectedModel,
          selectedProviderModels: selectedEntry()?.models ?? [],
        };
      }),
  };
  const composerRef = untrack(() => props.composerRef);
  composerRef.current = handle;
  onCleanup(() => {
    if (composerRef.current === handle) composerRef.current = null;
  });

  // A chip's remove button: its placeholder leaves the prompt with it, and the caret stays where it was.
  const removeTerminalContext = (contextId: string) => {
    const index = draftTerminalContexts().findIndex((context) => context.id === contextId);
    if (index < 0) return;
    const next = removeInlineTerminalContextPlaceholder(props.promptRef.current, index);
    props.promptRef.current = next?.prompt ?? props.promptRef.current;
    batch(() => {
      if (next) composerDraftStore.setPrompt(props.composerDraftTarget, next.prompt);
      composerDraftStore.removeTerminalContext(props.composerDraftTarget, contextId);
      if (!next) return;
      const collapsedAt = collapseExpandedComposerCursor(next.prompt, next.cursor);
      setCursor(collapsedAt);
      detectAt(next.prompt, expandCollapsedComposerCursor(next.prompt, collapsedAt));
    });
  };

  // -- Attachments --------------------------------------------------------------------------------------------------------------
  const attachments = createComposerAttachments({
    target: () => props.composerDraftTarget,
    activeThreadId: () => props.activeThreadId,
    questionPending,
    images: draftImages,
    annotationIds: () => draftPreviewAnnotations().map((annotation) => (annotation as { readonly id: string }).id),
    persisted: () => draft().persistedAttachments,
    setThreadError: (threadId, message) => props.setThreadError?.(threadId, message),
    insertTextAtEnd: (text, options) => handle.insertTextAtEnd(text, options),
    focusComposer: () => editor?.focusAtEnd(),
    onExpandImage: (preview) => props.onExpandImage?.(preview),
    compressingElsewhere: () => props.pendingImageCompressions ?? 0,
  });
  const draftNonPersistedImageIds = field("nonPersistedImageIds");
  const showAttachmentRows = () => !collapsed() && !approvalPending() && !questionPending();

  // -- Narrow screens ---------------------------------------------------------------------------------------------------------
  onMount(() => {
    const media = typeof window.matchMedia === "function" ? window.matchMedia(MOBILE_VIEWPORT_QUERY) : null;
    if (!media) return;
    setIsMobile(media.matches);
    const onChange = () => setIsMobile(media.matches);
    media.addEventListener("change", onChange);
    onCleanup(() => media.removeEventListener("change", onChange));
  });
  const collapsed = () => isMobile() && !props.forceExpandedOnMobile && !focused();
  let surface: HTMLDivElement | undefined;
  let blurFrame: number | undefined;
  let expandInFlight = false;
  const onFocusIn = (event: FocusEvent) => {
    const target = event.target as Element | null;
    if (collapsed() && target?.closest('[data-chat-composer-collapsed-controls="true"]')) return;
    cancelFrame(blurFrame);
    blurFrame = undefined;
    setFocused(true);
  };
  const onFocusOut = () => {
    if (!isMobile() || expandInFlight) return;
    cancelFrame(blurFrame);
    blurFrame = nextFrame(() => {
      blurFrame = undefined;
      if (expandInFlight) return;
      const active = document.activeElement;
      if (active && (active.closest(COMPOSER_FLOATING_LAYER_SELECTOR) || surface?.contains(active))) return;
      setFocused(false);
    });
  };
  const expand = () => {
    cancelFrame(blurFrame);
    expandInFlight = true;
    setFocused(true);
    nextFrame(() => {
      editor?.focusAtEnd();
      nextFrame(() => (expandInFlight = false));
    });
  };

  // -- Stash ---------------------------------------------------------------------------------------------------------------------
  const stash = createComposerStash(
    {
      targetKey: () => {
        const target = props.composerDraftTarget;
        return typeof target === "string" ? target : `${target.environmentId}:${target.threadId}`;
      },
      prompt: () => props.promptRef.current,
      images: () => untrack(draftImages),
      clearPromptAndImages: () => {
        props.promptRef.current = "";
        batch(() => {
          composerDraftStore.clearComposerPromptAndImages(props.composerDraftTarget);
          setCursor(0);
          setTrigger(null);
        });
      },
      setPrompt: (prompt) => {
        props.promptRef.current = prompt;
        batch(() => {
          composerDraftStore.setPrompt(props.composerDraftTarget, prompt);
          setCursor(clampCollapsedComposerCursor(prompt, Number.POSITIVE_INFINITY));
          setTrigger(null);
        });
      },
      addImages: (images) => composerDraftStore.addImages(props.composerDraftTarget, images),
      focusAtEndNextFrame: () => nextFrame(() => editor?.focusAtEnd()),
      keybindings: () => props.keybindings ?? DEFAULT_RESOLVED_KEYBINDINGS,
      shortcutContext: () => ({
        terminalFocus: document.activeElement?.closest("[data-terminal-surface], .xterm") != null,
        terminalOpen: props.terminalOpen ?? false,
        modelPickerOpen: untrack(modelPickerOpen),
      }),
      stashBlocked: () =>
        document.querySelector("[data-command-palette]") !== null ||
        approvalPending() ||
        props.pendingUserInputs.length > 0 ||
        props.projectSelectionRequired ||
        props.activePendingProgress !== null,
    },
    {
      store: promptStashStore,
      compressImageForStash,
      hydrateImagesFromPersisted,
      toast: (toast) => toastManager.add({ ...toast, data: { hideCopyButton: true } }),
      newId: () => crypto.randomUUID(),
      now: () => new Date(),
    },
  );
  // A transient picker: the command menu replaces it, and any change of the prompt closes it.
  createEffect(on(menuTrigger, (current) => current !== null && stash.setMenuOpen(false), { defer: true }));
  createEffect(on(draftPrompt, () => stash.setMenuOpen(false), { defer: true }));
  const showStashMenu = () => stash.menuOpen() && menuTrigger() === null && !approvalPending();

  // -- Footer layout ---------------------------------------------------------------------------------------------------------
  const [footerElement, setFooterElement] = createSignal<HTMLElement>();
  const footerLayout = createComposerFooterLayout({
    form: () => surface?.closest("form"),
    footer: footerElement,
    hasWideActions: () => questionPending(),
    resetKey: () => {
      const progress = props.activePendingProgress;
      const phase = progress
        ? `pending:${progress.questionIndex}:${progress.isLastQuestion}:${props.activePendingIsResponding}`
        : props.phase === "running"
          ? "running"
          : `idle:${sendState().hasSendableContent}:${props.isSendBusy}:${props.isConnecting}:${props.isPreparingWorktree}`;
      return `${props.activeThreadId ?? ""}\n${phase}`;
    },
  });
  const unavailableCause = () =>
    resolveComposerUnavailableCause({
      environmentUnavailable: props.environmentUnavailable !== null,
      providerAvailable: providerAvailable(),
      projectSelectionRequired: props.projectSelectionRequired,
    });
  const pendingAction = () => {
    const progress = questionPending() ? props.activePendingProgress : null;
    if (!progress) return null;
    return {
      questionIndex: progress.questionIndex,
      isLastQuestion: progress.isLastQuestion,
      canAdvance: progress.canAdvance,
      isResponding: props.activePendingIsResponding,
      isComplete: props.activePendingResolvedAnswers != null,
    };
  };

  // -- View --------------------------------------------------------------------------------------------------------------------
  const placeholder = () =>
    composerPlaceholder({
      approvalDetail: pendingApprovalPlaceholder(props.activePendingApproval, props.gitCwd),
      approvalPending: approvalPending(),
      questionPending: questionPending(),
      projectSelectionRequired: props.projectSelectionRequired,
      providerAvailable: providerAvailable(),
      suggestion: null,
      phase: props.phase,
    });

  return (
    <form
      data-chat-composer-form="true"
      class="mx-auto w-full max-w-[48rem]"
      onSubmit={(event) => {
        event.preventDefault();
        submitComposer(event);
      }}
    >
      <div ref={attachments.attachFrame} class={cn("rounded-[22px] p-px", providerState().composerFrameClassName)}>
        <div
          ref={surface}
          data-testid="chat-composer"
          data-chat-composer-mobile-collapsed={collapsed() ? "true" : "false"}
          data-drag-over={attachments.dragOver() ? "true" : undefined}
          class={cn(
            "rounded-[20px] border bg-card shadow-xs",
            providerState().composerSurfaceClassName,
            props.projectSelectionRequired && "opacity-75",
            attachments.dragOver() && "bg-primary/5 ring-2 ring-primary/40",
          )}
          onFocusIn={onFocusIn}
          onFocusOut={onFocusOut}
        >
          <Show when={!collapsed() && (props.activePendingApproval || questionPending())}>
            <div class="rounded-t-[19px] border-b bg-muted/40">
              <Show
                when={props.activePendingApproval}
                fallback={
                  <ComposerPendingUserInputPanel
                    pendingUserInputs={props.pendingUserInputs}
                    respondingRequestIds={props.activePendingIsResponding && props.pendingUserInputs[0] ? [props.pendingUserInputs[0].requestId] : []}
                    answers={props.activePendingDraftAnswers}
                    questionIndex={props.activePendingQuestionIndex}
                    onToggleOption={(questionId, label) => props.onSelectActivePendingUserInputOption(questionId, label)}
                    onAdvance={() => props.onAdvanceActivePendingUserInput()}
                  />
                }
              >
                {(approval) => <ComposerPendingApprovalPanel approval={approval()} pendingCount={props.pendingApprovals.length} workspaceRoot={props.gitCwd} />}
              </Show>
            </div>
          </Show>
          <Show when={collapsed()}>
            <div class="flex items-center gap-2 p-2">
              <button
                type="button"
                aria-label="Expand composer"
                class="min-w-0 flex-1 truncate px-2 text-left text-sm"
                onPointerDown={(event) => event.preventDefault()}
                onClick={expand}
              >
                <Show
                  when={providerAvailable()}
                  fallback={"Enable a provider in Settings"}
                >
                  <Show when={draftPrompt().trim()} fallback={<span class="text-placeholder">Ask anything...</span>}>
                    {(text) => text()}
                  </Show>
                </Show>
              </button>
              <Button
                type="button"
                size="icon"
                class="rounded-full"
                aria-label="Send message"
                disabled={
                  props.phase === "running" ||
                  props.isSendBusy ||
                  props.sendDisabledReason !== null ||
                  props.isConnecting ||
                  !providerAvailable() ||
                  props.projectSelectionRequired ||
                  props.environmentUnavailable !== null ||
                  !sendState().hasSendableContent
                }
                onPointerDown={(event) => event.preventDefault()}
                onClick={(event) => {
                  event.stopPropagation();
                  submitComposer(event);
                }}
              >
                <ArrowUpIcon />
              </Button>
            </div>
          </Show>
          <div ref={setAnchor} class={cn("relative px-3 pt-3 pb-1 sm:px-4", collapsed() && "hidden", (props.activePendingApproval || questionPending()) && "pt-2")}>
            <ComposerStashBadge
              count={stash.entries().length}
              pulseKey={stash.pulse().key}
              pulsing={stash.pulse().active}
              menuOpen={stash.menuOpen()}
              onToggleMenu={stash.toggleMenu}
            />
            <Show when={showStashMenu() && anchor()}>
              <ComposerMenuLayer anchor={anchor()!}>
                <ComposerStashMenu
                  entries={stash.entries()}
                  shortcutLabel={stash.shortcutLabel()}
                  onRestore={stash.restoreStashEntry}
                  onDelete={stash.deleteStashEntry}
                  onClose={() => stash.setMenuOpen(false)}
                />
              </ComposerMenuLayer>
            </Show>
            <Show when={menuTrigger() && anchor()}>
              <ComposerMenuLayer anchor={anchor()!}>
                <ComposerCommandMenu
                  items={menuItems()}
                  resolvedTheme={props.resolvedTheme}
                  isLoading={menuLoading()}
                  triggerKind={menuTrigger()?.kind ?? null}
                  groupSlashCommandSections={menuTrigger()?.kind === "slash-command" && menuTrigger()!.query.trim() === ""}
                  activeItemId={activeItemId()}
                  onHighlightedItemChange={(id) => setHighlighted({ id, key: searchKey() })}
                  onSelect={onSelectItem}
                />
              </ComposerMenuLayer>
            </Show>
            <Show when={showAttachmentRows()}>
              <ComposerPendingElementContexts
                contexts={(draftElementContexts() as ReadonlyArray<unknown>).filter((entry): entry is PendingElementContext => isElementContextSelection(entry))}
                onRemove={(contextId) => composerDraftStore.removeElementContext(props.composerDraftTarget, contextId)}
              />
              <ComposerPreviewAnnotationCards
                annotations={draftPreviewAnnotations().filter(isPreviewAnnotationPayload)}
                images={draftImages()}
                onRemove={(annotationId) => {
                  composerDraftStore.removePreviewAnnotation(props.composerDraftTarget, annotationId);
                  composerDraftStore.removeImage(props.composerDraftTarget, annotationId);
                }}
                onExpandImage={attachments.expandImage}
              />
              <ComposerPendingReviewComments
                comments={draftReviewComments().filter(isPendingReviewComment)}
                onRemove={(commentId) => composerDraftStore.removeReviewComment(props.composerDraftTarget, commentId)}
              />
              <ComposerImageThumbnails
                images={attachments.thumbnailImages()}
                pending={attachments.pendingPreviews()}
                nonPersistedImageIds={draftNonPersistedImageIds()}
                onExpand={attachments.expandImage}
                onRemove={attachments.removeImage}
              />
            </Show>
            <ChunkBoundary fallback={<ComposerPromptEditorPending placeholder={placeholder()} />}>
              <LazyComposerPromptEditor
                value={editorValue()}
                cursor={cursor()}
                terminalContexts={approvalPending() || questionPending() ? EMPTY_TERMINAL_CONTEXTS : draftTerminalContexts()}
                skills={selectedEntry()?.skills ?? []}
                disabled={props.isConnecting || approvalPending() || props.projectSelectionRequired}
                placeholder={placeholder()}
                onRemoveTerminalContext={removeTerminalContext}
                onChange={onEditorChange}
                onCommandKeyDown={onCommandKeyDown}
                onPaste={attachments.onPaste}
                editorRef={(next) => (editor = next)}
              />
            </ChunkBoundary>
          </div>
          <Show when={!collapsed()}>
            <Show
              when={props.activePendingApproval}
              fallback={
                <div
                  ref={setFooterElement}
                  data-chat-composer-footer="true"
                  data-chat-composer-footer-compact={footerLayout().footerCompact ? "true" : "false"}
                  class="flex items-center justify-between gap-2 px-2.5 pb-2.5"
                >
                  {/* The padding (cancelled by the margin) leaves room for a focused control's ring inside the scroll. */}
                  <div class="-m-1 flex min-w-0 overflow-x-auto p-1 [scrollbar-width:none]">
                    {/* Drawn wide, the controls keep their natural widths so that the footer can tell whether they fit. */}
                    <div
                      data-chat-composer-footer-controls=""
                      class={cn("flex min-w-0 items-center gap-1.5", !footerLayout().footerCompact && "w-max shrink-0")}
                    >
                      <Show
                        when={providerAvailable()}
                        fallback={
                          <Button type="button" size="sm" variant="ghost" disabled data-chat-provider-unavailable="true">
                            <AlertTriangleIcon />
                            No provider available
                          </Button>
                        }
                      >
                        <ComposerModelPicker
                          providers={props.providerStatuses}
                          settings={props.settings}
                          activeInstanceId={resolution().selectedInstanceId}
                          model={modelState().selectedModel}
                          lockedProvider={props.lockedProvider}
                          lockedContinuationGroupKey={resolution().lockedGroupKey}
                          keybindings={props.keybindings ?? DEFAULT_RESOLVED_KEYBINDINGS}
                          terminalOpen={props.terminalOpen ?? false}
                          getModelDisabledReason={props.getModelDisabledReason}
                          open={modelPickerOpen()}
                          onOpenChange={setModelPickerOpen}
                          onSelect={(instanceId, slug) => props.onProviderModelSelect(instanceId, slug)}
                          compact={footerLayout().footerCompact}
                          activeProviderIconClass={providerState().modelPickerIconClassName}
                        />
                        <Show when={!footerLayout().footerCompact}>
                          <ComposerTraits
                            driverKind={resolution().selectedDriverKind}
                            instanceId={resolution().selectedInstanceId}
                            models={selectedEntry()?.models ?? []}
                            model={modelState().selectedModel}
                            modelOptions={modelState().modelOptions?.[resolution().selectedInstanceId]}
                            prompt={draftPrompt()}
                            target={props.composerDraftTarget}
                          />
                        </Show>
                      </Show>
                      <Show
                        when={footerLayout().footerCompact}
                        fallback={
                          <ComposerFooterModeControls runtimeMode={props.runtimeMode} onRuntimeModeChange={(mode: RuntimeMode) => props.handleRuntimeModeChange(mode)} />
                        }
                      >
                        <CompactComposerControlsMenu
                          runtimeMode={props.runtimeMode}
                          showReloadTools={props.showReloadTools ?? false}
                          reloadToolsPending={props.reloadToolsPending ?? false}
                          traits={composerTraitsInput(
                            {
                              driverKind: resolution().selectedDriverKind,
                              instanceId: resolution().selectedInstanceId,
                              models: selectedEntry()?.models ?? [],
                              model: modelState().selectedModel,
                              modelOptions: modelState().modelOptions?.[resolution().selectedInstanceId],
                              prompt: draftPrompt(),
                            },
                            props.composerDraftTarget,
                          )}
                          onRuntimeModeChange={(mode) => props.handleRuntimeModeChange(mode)}
                          onReloadTools={() => void props.onReloadTools?.()}
                        />
                      </Show>
                      <Show when={!footerLayout().footerCompact && props.showReloadTools}>
                        <ComposerReloadToolsControl pending={props.reloadToolsPending ?? false} onReloadTools={() => void props.onReloadTools?.()} />
                      </Show>
                    </div>
                  </div>
                  <div
                    data-chat-composer-actions="right"
                    data-chat-composer-primary-actions-compact={footerLayout().primaryActionsCompact ? "true" : "false"}
                    class="flex shrink-0 items-center gap-2"
                  >
                    <Show when={props.isPreparingWorktree}>
                      <span class="text-xs text-muted-foreground">Preparing worktree...</span>
                    </Show>
                    <Show when={contextWindow()}>
                      {(usage) => <ContextWindowMeter usage={usage()} providerDisplayName={formatProviderDisplayName(resolution().selectedDriverKind)} />}
                    </Show>
                    <ComposerPrimaryActions
                      compact={footerLayout().primaryActionsCompact}
                      pendingAction={pendingAction()}
                      isRunning={props.phase === "running"}
                      isSendBusy={props.isSendBusy}
                      sendDisabledReason={props.sendDisabledReason}
                      isConnecting={props.isConnecting}
                      isEnvironmentUnavailable={unavailableCause() !== null}
                      unavailableCause={unavailableCause()}
                      isPreparingWorktree={props.isPreparingWorktree}
                      hasSendableContent={sendState().hasSendableContent}
                      preserveComposerFocusOnPointerDown={isMobile()}
                      onPreviousPendingQuestion={() => props.onPreviousActivePendingUserInputQuestion()}
                      onInterrupt={() => void props.onInterrupt()}
                      onStopSession={() => void props.onStopSession?.()}
                    />
                  </div>
                </div>
              }
            >
              {(approval) => (
                <div class="px-2.5 pb-2.5">
                  <ComposerPendingApprovalActions
                    requestId={approval().requestId}
                    isResponding={props.respondingRequestIds.includes(approval().requestId)}
                    onRespondToApproval={(id, decision) => props.onRespondToApproval(id, decision)}
                  />
                </div>
              )}
            </Show>
          </Show>
        </div>
      </div>
    </form>
  );
}

/** The menu placed 8 px above the editor block, as wide as it, recomputed when anything around it moves. */
function ComposerMenuLayer(props: { readonly anchor: HTMLElement; readonly children: JSX.Element }): JSX.Element {
  const [box, setBox] = createSignal({ bottom: 0, left: 0, width: 0, maxHeight: 96 }, {
    equals: (a, b) => a.bottom === b.bottom && a.left === b.left && a.width === b.width && a.maxHeight === b.maxHeight,
  });
  const measure = () => {
    const rect = props.anchor.getBoundingClientRect();
    setBox({ bottom: window.innerHeight - rect.top + 8, left: rect.left, width: rect.width, maxHeight: Math.max(96, rect.top - 24) });
  };
  onMount(() => {
    measure();
    window.addEventListener("resize", measure);
    window.addEventListener("scroll", measure, true);
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
    for (let node: Element | null = props.anchor; node; node = node.parentElement) observer?.observe(node);
    onCleanup(() => {
      window.removeEventListener("resize", measure);
      window.removeEventListener("scroll", measure, true);
      observer?.disconnect();
    });
  });
  return (
    <Portal>
      <div
        data-testid="composer-menu-layer"
        class="pointer-events-auto fixed z-[70] flex flex-col justify-end"
        style={{ bottom: `${box().bottom}px`, left: `${box().left}px`, width: `${box().width}px`, "max-height": `${box().maxHeight}px` }}
      >
        {props.children}
      </div>
    </Portal>
  );
}
