// The prompt region of the interim thread screen: a plain prompt box with Send and Stop over the thread view's send,
// pending and error units, with the open approval or question above it, until the full composer lands.
import { mergeEnvironmentThread, runAtomCommand, type AtomCommand } from "@kavri/client-runtime";
import type { ModelSelection, ProviderApprovalDecision, ServerProvider } from "@kavri/contracts";
import { createMemo, createSignal, For, onCleanup, Show, type JSX } from "solid-js";
import { useAppAtoms } from "../../../app/appAtomsContext.tsx";
import { createAtomValue, useAtomRegistry } from "../../../app/atomRegistry.tsx";
import { Button } from "../../../components/ui/button.tsx";
import { stackedThreadToast } from "../../../components/ui/toast.logic.ts";
import { toastManager } from "../../../components/ui/toast.ts";
import { derivePhase } from "../../../session-logic/activityState.ts";
import { randomHex, randomUUID } from "../../../lib/random.ts";
import { isDesktopShell } from "../../../platform/desktopHost.ts";
import { readLocalApi } from "../../../platform/localApi.ts";
import { composerDraftStore } from "../../../stores/composerDraftStore.ts";
import { createChatPending } from "../createChatPending.ts";
import { createChatSend, type ChatComposerHandle, type SendDraftStore, type SendThread } from "../createChatSend.ts";
import { createChatViewErrors } from "../createChatViewErrors.ts";
import { createConfirmDialog } from "../parts/ConfirmDialog.tsx";
import type { RunThreadCommand } from "../threadCommands.ts";

const EMPTY_PROVIDERS: ReadonlyArray<ServerProvider> = [];

const DECISIONS: ReadonlyArray<{ readonly decision: ProviderApprovalDecision; readonly label: string }> = [
  { decision: "accept", label: "Approve" },
  { decision: "acceptForSession", label: "Approve for session" },
  { decision: "decline", label: "Decline" },
];

/** The prompt as the thread view drives it: type-to-focus appends at the end, a thread switch focuses it. */
export type ThreadViewComposerHandle = ChatComposerHandle & {
  readonly focusAtEnd: () => void;
  readonly insertTextAtEnd: (text: string) => boolean;
};

/** The thread view's units, built once by the view and shared with the timeline; absent, the region builds its own. */
export interface ThreadComposerUnits {
  readonly errors: ReturnType<typeof createChatViewErrors>;
  readonly pending: ReturnType<typeof createChatPending>;
  readonly send: ReturnType<typeof createChatSend>;
  readonly refs: { readonly promptRef: { current: string } } & Record<string, unknown>;
  readonly composerDraftTarget: () => { readonly environmentId: string; readonly threadId: string } | string;
  readonly composerHandleRef: { current: ThreadViewComposerHandle | null };
  readonly phase: () => string;
  /** The thread the view shows: a server thread or the local draft. */
  readonly activeThread: () => ReturnType<typeof mergeEnvironmentThread>;
}

export function ThreadComposerRegion(props: {
  readonly environmentId: string;
  readonly threadId: string;
  readonly units?: ThreadComposerUnits | undefined;
}): JSX.Element {
  const atoms = useAppAtoms();
  const registry = useAtomRegistry();
  const ref = createMemo(() => ({ environmentId: props.environmentId, threadId: props.threadId }), undefined, {
    equals: (a, b) => a.environmentId === b.environmentId && a.threadId === b.threadId,
  });
  const threadKey = () => `${ref().environmentId}:${ref().threadId}`;
  const detail = createAtomValue(() => atoms.environmentThreadDetails.detailAtom(ref()));
  const status = createAtomValue(() => atoms.environmentThreadDetails.statusAtom(ref()));
  const shell = createAtomValue(() => atoms.environmentThreadShells.threadShellAtom(ref()));
  const thread = createMemo(() => (props.units ? props.units.activeThread() : mergeEnvironmentThread(detail(), shell())));
  const project = createAtomValue(() =>
    atoms.environmentProjects.projectAtom({ environmentId: props.environmentId, projectId: shell()?.projectId ?? "" }),
  );
  const connection = createAtomValue(() => atoms.connectionStateAtom(props.environmentId));
  const catalog = createAtomValue(atoms.catalogValueAtom);
  const providers = createAtomValue(atoms.primaryServerProvidersAtom);
  const settings = createAtomValue(atoms.primaryServerSettingsAtom);
  const environmentLabel = () => catalog().entries.get(props.environmentId)?.target.label ?? null;
  const unavailable = () => connection().phase !== "connected";

  const sendThread = createMemo((): SendThread | null => {
    const current = thread();
    if (!current) return null;
    return current as unknown as SendThread;
  });
  const phase = createMemo(() => derivePhase(thread()?.session ?? null));

  const run: RunThreadCommand = (name, environmentId, input, options) =>
    runAtomCommand(registry, atoms.threadEnvironment[name] as unknown as AtomCommand<unknown, unknown>, { environmentId, input }, options ?? {});

  const errors = props.units?.errors ?? createChatViewErrors({
    get routeThreadRef() {
      return ref();
    },
    get routeThreadKey() {
      return threadKey();
    },
    draftId: null,
    get activeServerThread() {
      const current = thread();
      return current ? { environmentId: current.environmentId, id: current.id, session: current.session } : null;
    },
  });

  // The composer's refs, kept equal to the thread's draft.
  const target = () => props.units?.composerDraftTarget() ?? ref();
  const draftPrompt = () => composerDraftStore.getComposerDraft(target())?.prompt ?? "";
  const [prompt, setPromptSignal] = createSignal(draftPrompt());
  onCleanup(composerDraftStore.subscribe(() => setPromptSignal(draftPrompt())));
  const refs = props.units?.refs ?? {
    promptRef: {
      get current() {
        return prompt();
      },
      set current(value: string) {
        setPromptSignal(value);
      },
    },
    composerImagesRef: { current: [] },
    composerTerminalContextsRef: { current: [] },
    composerElementContextsRef: { current: [] },
  };
  let textarea: HTMLTextAreaElement | undefined;

  const selectedProvider = createMemo(() => {
    const selection = thread()?.modelSelection;
    if (!selection) return null;
    return (providers() ?? EMPTY_PROVIDERS).find((provider) => provider.instanceId === selection.instanceId) ?? null;
  });
  const composer: ThreadViewComposerHandle = {
    getSendContext: () => {
      const selection = thread()?.modelSelection as ModelSelection;
      const provider = selectedProvider();
      return {
        images: [],
        terminalContexts: [],
        elementContexts: [],
        previewAnnotations: [],
        reviewComments: [],
        selectedPromptEffort: null,
        selectedModelSelection: selection,
        providerAvailable: true,
        selectedProvider: provider?.driver ?? selection.instanceId,
        selectedModel: selection.model,
        selectedProviderModels: provider?.models ?? [],
      };
    },
    readSnapshot: () =>
      textarea ? { value: textarea.value, cursor: textarea.selectionStart, expandedCursor: textarea.selectionStart } : null,
    resetCursorState: (options) => {
      if (!textarea) return;
      const cursor = options?.cursor ?? 0;
      queueMicrotask(() => textarea?.setSelectionRange(cursor, cursor));
    },
    focusAt: (cursor) => {
      textarea?.focus();
      textarea?.setSelectionRange(cursor, cursor);
    },
    focusAtEnd: () => {
      textarea?.focus();
      textarea?.setSelectionRange(textarea.value.length, textarea.value.length);
    },
    insertTextAtEnd: (text: string) => {
      if (!textarea || textarea.readOnly || textarea.disabled) return false;
      onInput(textarea.value + text);
      textarea.value = textarea.value + text;
      textarea.focus();
      textarea.setSelectionRange(textarea.value.length, textarea.value.length);
      return true;
    },
  };
  if (props.units) {
    const handleRef = props.units.composerHandleRef;
    handleRef.current = composer;
    onCleanup(() => {
      if (handleRef.current === composer) handleRef.current = null;
    });
  }

  const pending = props.units?.pending ?? createChatPending(
    {
      get environmentId() {
        return props.environmentId;
      },
      get activeThread() {
        const current = thread();
        return current ? { id: current.id, activities: current.activities } : null;
      },
      composer,
      promptRef: refs.promptRef,
      setThreadError: errors.setThreadError,
    },
    run,
  );

  const dialog = createConfirmDialog({ confirmLabel: "Revert" });
  const confirm = (message: string) => (isDesktopShell() ? (readLocalApi()?.dialogs.confirm(message) ?? Promise.resolve(false)) : dialog.confirm(message));

  const send = props.units?.send ?? createChatSend(
    {
      get environmentId() {
        return props.environmentId;
      },
      get threadId() {
        return props.threadId;
      },
      draftId: null,
      get composerDraftTarget() {
        return target();
      },
      get threadDetailLoading() {
        return detail() === null && status() !== "live";
      },
      get activeThread() {
        return sendThread();
      },
      get serverThread() {
        return sendThread();
      },
      draftThread: null,
      isServerThread: true,
      isLocalDraftThread: false,
      get activeThreadKey() {
        return threadKey();
      },
      get activeProject() {
        const current = project();
        return current
          ? { id: current.id, workspaceRoot: current.workspaceRoot, defaultModelSelection: current.defaultModelSelection ?? null }
          : null;
      },
      get providerStatuses() {
        return providers() ?? EMPTY_PROVIDERS;
      },
      get newWorktreesStartFromOrigin() {
        return (settings() as { newWorktreesStartFromOrigin?: boolean }).newWorktreesStartFromOrigin ?? false;
      },
      get phase() {
        return phase();
      },
      get runtimeMode() {
        return (thread()?.runtimeMode ?? "full-access") as never;
      },
      get interactionMode() {
        return (thread()?.interactionMode ?? "default") as never;
      },
      lockedProvider: null,
      get selectedProvider() {
        return selectedProvider()?.driver ?? null;
      },
      get threadError() {
        return errors.threadError();
      },
      setThreadError: errors.setThreadError,
      get environmentUnavailable() {
        return unavailable();
      },
      get environmentUnavailableLabel() {
        return environmentLabel();
      },
      isGitRepo: true,
      currentGitBranch: null,
      composer,
      composerRefs: refs as never,
      scheduleComposerFocus: () => queueMicrotask(() => textarea?.focus()),
      shakeComposer: () => {
        textarea?.classList.remove("t-shake");
        void textarea?.offsetWidth;
        textarea?.classList.add("t-shake");
      },
      pending: {
        get activePendingApprovalId() {
          return pending.activePendingApproval()?.requestId ?? null;
        },
        get activePendingUserInputId() {
          return pending.activePendingUserInput()?.requestId ?? null;
        },
        get hasActivePendingProgress() {
          return pending.activePendingProgress() !== null;
        },
        onAdvanceActivePendingUserInput: pending.onAdvanceActivePendingUserInput,
      },
      timeline: null,
      handoffAttachmentPreviews: () => undefined,
      revertTurnCountByUserMessageId: new Map(),
      acknowledgeActiveThreadWoke: () => undefined,
      isDraftHeroState: false,
      dockDraftHero: () => undefined,
      releaseDraftHeroDock: () => undefined,
    },
    {
      run,
      toast: (toast) =>
        toastManager.add(
          stackedThreadToast({ type: toast.type, title: toast.title, ...(toast.description ? { description: toast.description } : {}) }),
        ),
      drafts: composerDraftStore as unknown as SendDraftStore,
      confirm,
      newMessageId: randomUUID,
      randomHex,
    },
  );

  const onInput = (value: string) => {
    const question = pending.activePendingProgress()?.activeQuestion;
    if (question) {
      pending.onChangeActivePendingUserInputCustomAnswer(question.id, value, value.length, value.length);
      return;
    }
    refs.promptRef.current = value;
    composerDraftStore.setPrompt(target(), value);
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "Enter" || event.shiftKey || event.isComposing) return;
    void send.onSend(event);
  };
  const running = () => (props.units?.phase() ?? phase()) === "running";

  return (
    <div
      class="mx-auto flex w-full max-w-3xl flex-col gap-2 px-4 pb-4"
      data-testid="thread-composer"
      data-thread-status={status()}
      data-thread-loaded={detail() !== null ? "true" : "false"}
      data-project-loaded={project() !== null ? "true" : "false"}
    >
      {/* With the view's units the timeline shows the sent message. */}
      <For each={props.units ? [] : send.optimisticMessages()}>
        {(message) => (
          <div
            class="ms-auto max-w-[80%] whitespace-pre-wrap rounded-xl bg-secondary px-3 py-2 text-sm opacity-80"
            data-testid="optimistic-message"
            data-message-id={message.id}
          >
            {message.text}
          </div>
        )}
      </For>
      <Show when={pending.activePendingApproval()}>
        {(approval) => (
          <div class="flex flex-col gap-2 rounded-xl border bg-card p-3 text-sm" role="group" aria-label="Approval request" data-testid="pending-approval">
            <div class="font-medium">
              {approval().requestKind === "command" ? "Run this command?" : approval().requestKind === "file-read" ? "Read this file?" : "Change this file?"}
            </div>
            <Show when={approval().detail}>{(detail) => <pre class="overflow-x-auto rounded bg-muted px-2 py-1 text-xs">{detail()}</pre>}</Show>
            <div class="flex gap-2">
              <For each={DECISIONS}>
                {(choice) => (
                  <Button
                    size="sm"
                    variant={choice.decision === "decline" ? "outline" : "default"}
                    disabled={pending.respondingRequestIds().includes(approval().requestId)}
                    onClick={() => void pending.onRespondToApproval(approval().requestId, choice.decision)}
                  >
                    {choice.label}
                  </Button>
                )}
              </For>
            </div>
          </div>
        )}
      </Show>
      <Show when={pending.activePendingProgress()}>
        {(progress) => (
          <div class="flex flex-col gap-2 rounded-xl border bg-card p-3 text-sm" role="group" aria-label="Questions" data-testid="pending-question">
            <div class="font-medium">{progress().activeQuestion?.question}</div>
            <div class="flex flex-wrap gap-2">
              <For each={progress().activeQuestion?.options ?? []}>
                {(option) => (
                  <Button
                    size="sm"
                    variant={progress().selectedOptionLabels.includes(option.label) ? "default" : "outline"}
                    aria-pressed={progress().selectedOptionLabels.includes(option.label)}
                    onClick={() => pending.onSelectActivePendingUserInputOption(progress().activeQuestion!.id, option.label)}
                  >
                    {option.label}
                  </Button>
                )}
              </For>
            </div>
            <div class="flex gap-2">
              <Button size="sm" variant="outline" disabled={progress().questionIndex === 0} onClick={pending.onPreviousActivePendingUserInputQuestion}>
                Back
              </Button>
              <Button size="sm" disabled={!progress().canAdvance || pending.activePendingIsResponding()} onClick={pending.onAdvanceActivePendingUserInput}>
                {progress().isLastQuestion ? "Submit" : "Next"}
              </Button>
            </div>
          </div>
        )}
      </Show>
      <Show when={errors.threadError()}>
        {(message) => (
          <p class="text-sm text-destructive" role="alert" data-testid="thread-error">
            {message()}
          </p>
        )}
      </Show>
      <div class="flex items-end gap-2 rounded-xl border bg-card p-2 shadow-xs">
        <textarea
          ref={textarea}
          class="min-h-[44px] flex-1 resize-none bg-transparent px-2 py-1.5 text-sm outline-none"
          rows={2}
          aria-label="Message"
          placeholder={pending.activePendingProgress() ? "Type your own answer" : "Ask anything"}
          value={pending.activePendingProgress() ? (pending.activePendingProgress()!.customAnswer ?? "") : refs.promptRef.current}
          onInput={(event) => onInput(event.currentTarget.value)}
          onKeyDown={onKeyDown}
        />
        <Show
          when={running()}
          fallback={
            <Button size="sm" disabled={send.isSendBusy()} aria-busy={send.isSendBusy()} onClick={() => void send.onSend()}>
              {send.isSendBusy() ? "Sending…" : "Send"}
            </Button>
          }
        >
          <Button size="sm" variant="destructive" onClick={() => void send.onInterrupt()}>
            Stop
          </Button>
        </Show>
      </div>
      {dialog.view()}
    </div>
  );
}
