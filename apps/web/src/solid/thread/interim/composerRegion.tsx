// The thread view's prompt region: a plain prompt box with Send and Stop over the thread view's send,
// pending and error units, with the open approval or question above it, until the full composer lands.
import type { mergeEnvironmentThread } from "@kavri/client-runtime";
import type { ModelSelection, ProviderApprovalDecision, ServerProvider } from "@kavri/contracts";
import { createMemo, For, onCleanup, Show, type JSX } from "solid-js";
import { useAppAtoms } from "../../../app/appAtomsContext.tsx";
import { createAtomValue } from "../../../app/atomRegistry.tsx";
import { Button } from "../../../components/ui/button.tsx";
import { composerDraftStore } from "../../../stores/composerDraftStore.ts";
import type { createChatPending } from "../createChatPending.ts";
import type { ChatComposerHandle, createChatSend } from "../createChatSend.ts";
import type { createChatViewErrors } from "../createChatViewErrors.ts";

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

/** The thread view's units, built once by the view and shared with the timeline. */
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
  readonly units: ThreadComposerUnits;
}): JSX.Element {
  const atoms = useAppAtoms();
  const ref = createMemo(() => ({ environmentId: props.environmentId, threadId: props.threadId }), undefined, {
    equals: (a, b) => a.environmentId === b.environmentId && a.threadId === b.threadId,
  });
  const detail = createAtomValue(() => atoms.environmentThreadDetails.detailAtom(ref()));
  const status = createAtomValue(() => atoms.environmentThreadDetails.statusAtom(ref()));
  const shell = createAtomValue(() => atoms.environmentThreadShells.threadShellAtom(ref()));
  const thread = () => props.units.activeThread();
  const project = createAtomValue(() =>
    atoms.environmentProjects.projectAtom({ environmentId: props.environmentId, projectId: shell()?.projectId ?? "" }),
  );
  const providers = createAtomValue(atoms.primaryServerProvidersAtom);
  const { errors, pending, send, refs } = props.units;
  const target = () => props.units.composerDraftTarget();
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
  const handleRef = props.units.composerHandleRef;
  handleRef.current = composer;
  onCleanup(() => {
    if (handleRef.current === composer) handleRef.current = null;
  });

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
  const running = () => props.units.phase() === "running";

  return (
    <div
      class="mx-auto flex w-full max-w-3xl flex-col gap-2 px-4 pb-4"
      data-testid="thread-composer"
      data-thread-status={status()}
      data-thread-loaded={detail() !== null ? "true" : "false"}
      data-project-loaded={project() !== null ? "true" : "false"}
    >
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
    </div>
  );
}
