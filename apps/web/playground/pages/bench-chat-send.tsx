// The send unit behind a plain prompt box, for the Enter-to-message benchmark: commands succeed at once and the
// page echoes the message on request, as the server's stream would.
import { Exit } from "effect";
import { createSignal, For } from "solid-js";
import type { ModelSelection } from "@kavri/contracts";
import { createChatSend, type ChatSendInput, type SendThread } from "../../src/features/thread/createChatSend.ts";

declare global {
  interface Window {
    chatSendBench: { echo: () => void; shown: Array<{ enter: number; shown: number; painted: number }> };
  }
}

const selection = { instanceId: "claudeAgent", model: "claude-opus" } as ModelSelection;
const baseThread = (messages: SendThread["messages"], updatedAt: string): SendThread => ({
  id: "t",
  environmentId: "e",
  projectId: "p",
  createdAt: "2026-01-01T00:00:00.000Z",
  messages,
  session: { status: "ready", updatedAt, activeTurnId: null },
  latestTurn: null,
  worktreePath: null,
  branch: "main",
  modelSelection: selection,
  runtimeMode: "full-access",
  interactionMode: "default",
});

export default function BenchChatSendPage() {
  const [thread, setThread] = createSignal(baseThread([{ id: "seed", role: "user" }], "t0"));
  const [prompt, setPrompt] = createSignal("");
  let counter = 0;
  let enterAt = 0;
  const shown: Window["chatSendBench"]["shown"] = [];
  const input = {
    environmentId: "e",
    threadId: "t",
    draftId: null,
    composerDraftTarget: { environmentId: "e", threadId: "t" },
    threadDetailLoading: false,
    get activeThread() {
      return thread();
    },
    get serverThread() {
      return thread();
    },
    draftThread: null,
    isServerThread: true,
    isLocalDraftThread: false,
    activeThreadKey: "e:t",
    activeProject: { id: "p", workspaceRoot: "/repo", defaultModelSelection: null },
    providerStatuses: [],
    newWorktreesStartFromOrigin: false,
    phase: "ready",
    runtimeMode: "full-access",
    interactionMode: "default",
    lockedProvider: null,
    selectedProvider: "claudeAgent",
    threadError: null,
    setThreadError: () => undefined,
    environmentUnavailable: false,
    environmentUnavailableLabel: null,
    isGitRepo: true,
    currentGitBranch: "main",
    composer: {
      getSendContext: () => ({
        images: [],
        terminalContexts: [],
        elementContexts: [],
        previewAnnotations: [],
        reviewComments: [],
        selectedPromptEffort: null,
        selectedModelSelection: selection,
        providerAvailable: true,
        selectedProvider: "claudeAgent",
        selectedModel: "claude-opus",
        selectedProviderModels: [],
      }),
      readSnapshot: () => null,
      resetCursorState: () => undefined,
      focusAt: () => undefined,
    },
    composerRefs: {
      promptRef: {
        get current() {
          return prompt();
        },
        set current(value: string) {
          setPrompt(value);
        },
      },
      composerImagesRef: { current: [] },
      composerTerminalContextsRef: { current: [] },
      composerElementContextsRef: { current: [] },
    },
    scheduleComposerFocus: () => undefined,
    shakeComposer: () => undefined,
    pending: { activePendingApprovalId: null, activePendingUserInputId: null, hasActivePendingProgress: false, onAdvanceActivePendingUserInput: () => undefined },
    timeline: null,
    handoffAttachmentPreviews: () => undefined,
    revertTurnCountByUserMessageId: new Map(),
    acknowledgeActiveThreadWoke: () => undefined,
    isDraftHeroState: false,
    dockDraftHero: () => undefined,
    releaseDraftHeroDock: () => undefined,
  } as unknown as ChatSendInput;
  const noop = () => undefined;
  const send = createChatSend(input, {
    run: async () => Exit.succeed({ sequence: 1 }),
    toast: noop,
    drafts: new Proxy({}, { get: () => () => null }) as never,
    confirm: null,
    newMessageId: () => `m-${++counter}`,
    randomHex: () => "00000000",
  });
  window.chatSendBench = {
    shown,
    echo: () => {
      const current = thread();
      const ids = send.optimisticMessages().map((message) => ({ id: message.id, role: "user" }));
      setThread(baseThread([...current.messages, ...ids], `t${counter}`));
    },
  };
  const observe = (list: HTMLElement) => {
    new MutationObserver((records) => {
      for (const record of records) {
        for (const node of record.addedNodes) {
          if (!(node instanceof HTMLElement)) continue;
          const at = performance.now();
          const entry = { enter: enterAt, shown: at, painted: 0 };
          shown.push(entry);
          requestAnimationFrame(() => setTimeout(() => (entry.painted = performance.now()), 0));
        }
      }
    }).observe(list, { childList: true });
  };
  return (
    <div class="flex flex-col gap-2 p-6">
      <ul ref={observe} id="optimistic">
        <For each={send.optimisticMessages()}>{(message) => <li class="rounded bg-secondary px-2 py-1 text-sm">{message.text}</li>}</For>
      </ul>
      <textarea
        id="prompt"
        class="rounded border p-2"
        value={prompt()}
        onInput={(event) => setPrompt(event.currentTarget.value)}
        onKeyDown={(event) => {
          if (event.key !== "Enter" || event.shiftKey) return;
          enterAt = performance.now();
          void send.onSend(event);
        }}
      />
    </div>
  );
}
