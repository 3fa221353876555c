// The prompt box at the foot of a thread. It keeps no content: the draft lives in the draft store under its target,
// sends go to the thread view's send unit, answers to its pending unit. What it owns is transient: the cursor, the
// menu trigger and highlight, the model picker's open state.
import type { ModelSelection } from "@kavri/contracts";
import { serializeComposerFileLink } from "@kavri/shared/composerTokens";
import { batch, createEffect, createMemo, createSignal, Match, on, onCleanup, Show, Switch, untrack, type JSX } from "solid-js";
import { ChunkBoundary } from "../../ui/boundary/lazyChunk.ts";
import { boundaryServices } from "../../ui/boundary/boundaryServices.ts";
import { extendRangeForTrailingSpace, moveComposerMenuHighlight, type ComposerCommandItem } from "./composerCommandMenu.logic.ts";
import { applyProviderEnableSettings, composerPlaceholder, contextMeterProviderName, resolveComposerProvider, sameProviderResolution } from "./composerProviderResolution.logic.ts";
import { createComposerFooterLayout } from "./createComposerFooterLayout.ts";
import { resolveComposerUnavailableCause } from "./composerPrimaryActions.logic.ts";
import { DEFAULT_RESOLVED_KEYBINDINGS } from "@kavri/shared/keybindings";
import { compressImageForStash } from "./drafts/imageCompression.ts";
import { hydrateImagesFromPersisted } from "./drafts/composerDraftPersistence.ts";
import { promptStashStore } from "./drafts/promptStashStore.ts";
import { ComposerPrimaryActions } from "./ComposerPrimaryActions.tsx";
import { ComposerStashBadge, ComposerStashMenu } from "./ComposerStash.tsx";
import { createComposerStash } from "./createComposerStash.ts";
import { deriveComposerSendState } from "./composerSendState.logic.ts";
import type { ComposerPromptEditorHandle } from "./editor/ComposerPromptEditor.tsx";
import { ComposerPromptEditorPending, LazyComposerPromptEditor } from "./editor/lazyPromptEditor.tsx";
import type { ComposerCommandKey } from "./editor/index.ts";
import { toastManager } from "../../ui/toast/toast.ts";
import { cn } from "../../lib/cn.ts";
import { replaceEqualDeep } from "../../lib/replaceEqualDeep.ts";
import { randomUUID } from "../../lib/random.ts";
import { deriveLatestPromptSuggestion } from "../timeline/index.ts";
import { promptSuggestionsEnabled, resolveOfferedPromptSuggestion } from "./composerSuggestion.logic.ts";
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
import { deriveEffectiveComposerModelState } from "./drafts/composerModelSelection.logic.ts";
import { composerModelResolvers, getComposerPromptInjectionState, getComposerProviderState } from "../modelPicker/index.ts";
import { deriveLatestContextWindowSnapshot } from "../../lib/contextWindow.ts";
import { ContextWindowMeter } from "./ContextWindowMeter.tsx";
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
import {
  ComposerPendingApprovalActions,
  ComposerPendingApprovalPanel,
  ComposerPendingUserInputPanel,
  type ComposerPendingUserInputPanelProps,
} from "./ComposerPendingPanels.tsx";
import { ComposerCollapsedApproval, ComposerCollapsedPromptRow, ComposerCollapsedQuestion } from "./ComposerCollapsedControls.tsx";
import { ComposerMenuLayer } from "./ComposerMenuLayer.tsx";
import {
  type ChatComposerHandle,
  type ChatComposerPropsSource,
  type ComposerSnapshot,
} from "./chatComposerProps.ts";
import { ComposerFooterControls } from "./ComposerFooterControls.tsx";
import { createComposerNarrowScreen } from "./createComposerNarrowScreen.ts";
import { createComposerMenuState } from "./createComposerMenuState.ts";
import { describePendingApproval } from "./composerPending.logic.ts";
import { createIdentityProps } from "./createIdentityProps.ts";
import { ComposerImageThumbnails } from "./ComposerImageThumbnails.tsx";
import { createComposerAttachments } from "./createComposerAttachments.ts";
import { focusIsNowhere } from "./focusHandBack.ts";
import {
  insertInlineTerminalContextPlaceholder,
  removeInlineTerminalContextPlaceholder,
} from "./composerTerminalContexts.ts";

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
  const [anchor, setAnchor] = createSignal<HTMLDivElement>();
  let editor: ComposerPromptEditorHandle | null = null;
  // A focus asked for while the editor's code still loads (a thread opened before its first idle moment) is given
  // once the editor is on the page, unless the user has put the focus somewhere in the meantime.
  let focusWanted: ((target: ComposerPromptEditorHandle) => void) | null = null;
  const focusEditor = (focus: (target: ComposerPromptEditorHandle) => void) => {
    focusWanted = editor === null ? focus : null;
    if (editor !== null) focus(editor);
  };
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
  // A focused primary action went away or turned disabled (Send as its prompt goes out, Stop once the turn ends, the
  // answer button once the answers are in): the next keys belong in the prompt, unless the focus has moved on
  // meanwhile.
  const focusDropped = (button: HTMLElement) =>
    nextFrame(() => {
      if (focusIsNowhere(button)) editor?.focusAtEnd();
    });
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
  const contextWindow = createMemo(() => deriveLatestContextWindowSnapshot(props.activeThreadActivities ?? []));
  const meterProviderName = createMemo(() => contextMeterProviderName(props.providerStatuses, props.activeThreadModelSelection));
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
  const latestSuggestion = createMemo(() =>
    deriveLatestPromptSuggestion((props.activeThreadActivities ?? []) as never, (props.latestTurnId ?? null) as never),
  );
  const suggestion = createMemo(() =>
    resolveOfferedPromptSuggestion({
      enabled: promptSuggestionsEnabled(props.settings),
      suggestion: latestSuggestion(),
      prompt: draftPrompt(),
      approvalPending: approvalPending(),
      questionProgress: props.activePendingProgress !== null,
      projectSelectionRequired: props.projectSelectionRequired,
      providerAvailable: providerAvailable(),
    }),
  );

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
  const { menuItems, searchKey, menuLoading, activeItemId } = createComposerMenuState({
    trigger: menuTrigger,
    environmentId: () => props.environmentId,
    gitCwd: () => props.gitCwd,
    selectedEntry,
    highlighted,
    setHighlighted,
    registry: untrack(() => props.atomRegistry),
    search: (target) => props.searchEntries(target),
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
    // Not connected, the send goes on to be told it was not sent: a refused server's detail never loads and its
    // providers stay unknown, and either would stop the send here without a word.
    if (props.environmentUnavailable !== null) {
      void props.onSend(event);
      return;
    }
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
    // Tab takes the predicted next prompt into an empty composer.
    const offered = suggestion();
    if (key === "Tab" && offered !== null && props.promptRef.current === "") {
      props.promptRef.current = offered;
      batch(() => {
        composerDraftStore.setPrompt(props.composerDraftTarget, offered);
        setCursor(clampCollapsedComposerCursor(offered, Number.POSITIVE_INFINITY));
        setTrigger(null);
      });
      // once the editor shows the prompt; a key pressed before that frame (Ctrl+A) keeps what it selected
      nextFrame(() => editor?.focusAtEndUnlessSelected());
      return true;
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
    focusAtEnd: () => focusEditor((target) => target.focusAtEnd()),
    focusAt: (at) => focusEditor((target) => target.focusAt(at)),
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
      const context = { ...selection, id: randomUUID(), threadId: thread.id, createdAt: new Date().toISOString() };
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
  let surface: HTMLDivElement | undefined;
  const { isMobile, collapsed, onFocusIn, onFocusOut, expand } = createComposerNarrowScreen({
    forceExpanded: () => props.forceExpandedOnMobile,
    surface: () => surface,
    focusEditorAtEnd: () => editor?.focusAtEnd(),
    nextFrame,
    cancelFrame,
  });

  // An approval disables the prompt, which drops the focus it held; once the approval is answered, the focus the
  // composer had comes back to the prompt, unless something else holds it by then.
  let focusedWhenDisabled = false;
  createEffect(
    on(
      () => props.isConnecting || approvalPending() || props.projectSelectionRequired,
      (disabled) => {
        if (disabled) {
          const active = document.activeElement;
          focusedWhenDisabled = active !== null && surface?.contains(active) === true;
          return;
        }
        if (!focusedWhenDisabled) return;
        focusedWhenDisabled = false;
        nextFrame(() => {
          if (focusIsNowhere()) editor?.focusAtEnd();
        });
      },
      { defer: true },
    ),
  );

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
      focusAtEndNextFrame: () => nextFrame(() => editor?.focusAtEndUnlessSelected()),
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
      newId: randomUUID,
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

  // The question panel, in the header and in the collapsed composer alike.
  const questionPanel: Omit<ComposerPendingUserInputPanelProps, "showMultiSelectCommit"> = {
    get pendingUserInputs() {
      return props.pendingUserInputs;
    },
    get respondingRequestIds() {
      return props.activePendingIsResponding && props.pendingUserInputs[0] ? [props.pendingUserInputs[0].requestId] : [];
    },
    get answers() {
      return props.activePendingDraftAnswers;
    },
    get questionIndex() {
      return props.activePendingQuestionIndex;
    },
    onToggleOption: (questionId, label) => props.onSelectActivePendingUserInputOption(questionId, label),
    onAdvance: () => props.onAdvanceActivePendingUserInput(),
  };
  // The answer actions in their compact form, as the collapsed row and the narrow screen's floating spot show them.
  const compactPendingActions = () => (
    <ComposerPrimaryActions
      compact
      pendingAction={pendingAction()}
      isRunning={false}
      isSendBusy={props.isSendBusy}
      sendDisabledReason={props.sendDisabledReason}
      isConnecting={props.isConnecting}
      isEnvironmentUnavailable={unavailableCause() !== null}
      unavailableCause={unavailableCause()}
      isPreparingWorktree={false}
      hasSendableContent={false}
      preserveComposerFocusOnPointerDown
      onPreviousPendingQuestion={() => props.onPreviousActivePendingUserInputQuestion()}
      onInterrupt={() => void props.onInterrupt()}
      onStopSession={() => void props.onStopSession?.()}
      onFocusDropped={focusDropped}
    />
  );
  // Expanded on a narrow screen with a question pending: the answer actions float at the editor's corner, in place of
  // the footer.
  const floatingPendingActions = () => isMobile() && !collapsed() && pendingAction() !== null;

  // -- View --------------------------------------------------------------------------------------------------------------------
  // The prompt box's words for a waiting request: a request they cannot be read from leaves the box its default
  // words, never the composer without its answers.
  const approvalPlaceholder = createMemo(() => {
    const approval = props.activePendingApproval;
    if (!approval) return undefined;
    try {
      return describePendingApproval(approval, props.gitCwd).placeholder;
    } catch (error) {
      boundaryServices().reportRenderError("Composer placeholder", error);
      return undefined;
    }
  });
  const placeholder = () =>
    composerPlaceholder({
      approvalDetail: approvalPlaceholder(),
      approvalPending: approvalPending(),
      questionPending: questionPending(),
      projectSelectionRequired: props.projectSelectionRequired,
      providerAvailable: providerAvailable(),
      suggestion: suggestion(),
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
                fallback={<ComposerPendingUserInputPanel {...questionPanel} />}
              >
                {(approval) => <ComposerPendingApprovalPanel approval={approval()} pendingCount={props.pendingApprovals.length} workspaceRoot={props.gitCwd} />}
              </Show>
            </div>
          </Show>
          <Show when={collapsed()}>
            <Switch
              fallback={
                <ComposerCollapsedPromptRow
                  prompt={draftPrompt()}
                  providerAvailable={providerAvailable()}
                  sendDisabled={
                    props.phase === "running" ||
                    props.isSendBusy ||
                    props.sendDisabledReason !== null ||
                    props.isConnecting ||
                    !providerAvailable() ||
                    props.projectSelectionRequired ||
                    props.environmentUnavailable !== null ||
                    !sendState().hasSendableContent
                  }
                  onExpand={expand}
                  onSend={submitComposer}
                />
              }
            >
              <Match when={props.activePendingApproval}>
                {(approval) => (
                  <ComposerCollapsedApproval
                    approval={approval()}
                    pendingCount={props.pendingApprovals.length}
                    isResponding={props.respondingRequestIds.includes(approval().requestId)}
                    onRespondToApproval={(id, decision) => props.onRespondToApproval(id, decision)}
                  />
                )}
              </Match>
              <Match when={questionPending()}>
                <ComposerCollapsedQuestion
                  panel={questionPanel}
                  customAnswer={props.activePendingProgress?.customAnswer ?? ""}
                  multiSelect={activeQuestion()?.multiSelect === true}
                  compactActions={compactPendingActions}
                  onExpand={expand}
                />
              </Match>
            </Switch>
          </Show>
          <div
            ref={setAnchor}
            class={cn(
              "relative px-3 pt-3 pb-1 sm:px-4",
              collapsed() && "hidden",
              (props.activePendingApproval || questionPending()) && "pt-2",
              floatingPendingActions() && "pb-12",
            )}
          >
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
              <ComposerPendingElementContexts
                contexts={(draftElementContexts() as ReadonlyArray<unknown>).filter((entry): entry is PendingElementContext => isElementContextSelection(entry))}
                onRemove={(contextId) => composerDraftStore.removeElementContext(props.composerDraftTarget, contextId)}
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
                editorRef={(next) => {
                  editor = next;
                  const wanted = focusWanted;
                  focusWanted = null;
                  if (next === null || wanted === null) return;
                  // The ref comes while the editor renders: its element is on the page by the next frame.
                  nextFrame(() => {
                    if (editor === next && focusIsNowhere()) wanted(next);
                  });
                }}
              />
            </ChunkBoundary>
            <Show when={floatingPendingActions()}>
              <div data-chat-composer-mobile-pending-actions="true" class="absolute right-3 bottom-2">
                {compactPendingActions()}
              </div>
            </Show>
          </div>
          <Show when={!collapsed() && !floatingPendingActions()}>
            <Show
              when={props.activePendingApproval}
              fallback={
                <div
                  ref={setFooterElement}
                  data-chat-composer-footer="true"
                  data-chat-composer-footer-compact={footerLayout().footerCompact ? "true" : "false"}
                  class="flex items-center justify-between gap-2 px-2.5 pb-2.5"
                >
                  <ComposerFooterControls
                    composer={props}
                    providerAvailable={providerAvailable}
                    resolution={resolution}
                    modelState={modelState}
                    providerState={providerState}
                    selectedEntry={selectedEntry}
                    draftPrompt={draftPrompt}
                    footerLayout={footerLayout}
                    modelPickerOpen={modelPickerOpen}
                    setModelPickerOpen={setModelPickerOpen}
                  />
                  <div
                    data-chat-composer-actions="right"
                    data-chat-composer-primary-actions-compact={footerLayout().primaryActionsCompact ? "true" : "false"}
                    class="flex shrink-0 items-center gap-2"
                  >
                    <Show when={contextWindow()}>
                      {(usage) => <ContextWindowMeter usage={usage()} providerDisplayName={meterProviderName()} />}
                    </Show>
                    <Show when={props.isPreparingWorktree}>
                      <span class="text-xs text-muted-foreground">Preparing worktree...</span>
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
                      onFocusDropped={focusDropped}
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
