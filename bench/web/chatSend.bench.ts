// The thread view's send and pending units while a reply streams: a token replaces the thread object (messages grow,
// activities keep their identity), so only the units' narrow slices may look at it and no rule may run again.
// Prints, per streamed token, how often the units read the thread (their slices) and how often any rule ran again
// (goal: none), then times one token through both units.
//
// Run from the repository root:  npx vitest bench --run --config bench/web/chatSend.vitest.config.ts
import { bench, describe } from "vitest";
import { createRoot, createSignal } from "solid-js";
import { Exit } from "effect";
import type { ModelSelection, OrchestrationThreadActivity } from "@kavri/contracts";
import { createChatPending } from "../../apps/web/src/features/thread/createChatPending.ts";
import { createChatSend, type ChatSendInput, type SendThread } from "../../apps/web/src/features/thread/createChatSend.ts";

const TOKENS = 2_000;
const selection = { instanceId: "claudeAgent", model: "claude-opus" } as ModelSelection;

// 400 activities, one open approval among them: the pending derivations have real work when they run.
const activities: OrchestrationThreadActivity[] = Array.from({ length: 400 }, (_, index) => ({
  id: `act-${index}`,
  tone: "tool",
  kind: index === 399 ? "approval.requested" : "tool.completed",
  summary: "tool",
  payload: index === 399 ? { requestId: "req-1", requestKind: "command" } : { toolCallId: `c${index}` },
  turnId: "turn-1",
  createdAt: new Date(Date.UTC(2026, 0, 1) + index * 1000).toISOString(),
})) as never;
let activityLengthReads = 0;
const countedActivities = new Proxy(activities, {
  get(target, key, receiver) {
    if (key === "length") activityLengthReads++;
    return Reflect.get(target, key, receiver);
  },
});

const threadWith = (text: string): SendThread & { activities: ReadonlyArray<OrchestrationThreadActivity> } => ({
  id: "t",
  environmentId: "e",
  projectId: "p",
  createdAt: "2026-01-01T00:00:00.000Z",
  messages: [
    { id: "u1", role: "user" },
    { id: "a1", role: "assistant", text } as never,
  ],
  session: { status: "running", updatedAt: "2026-01-01T00:00:01.000Z", activeTurnId: "turn-1" },
  latestTurn: { turnId: "turn-1", requestedAt: "r", startedAt: "s", completedAt: null },
  worktreePath: null,
  branch: "main",
  modelSelection: selection,
  runtimeMode: "full-access",
  interactionMode: "default",
  activities: countedActivities,
});

let threadReads = 0;
let ruleInputReads = 0;
const [thread, setThread] = createSignal(threadWith(""));
const rule = <T>(value: T) => () => {
  ruleInputReads++;
  return value;
};

createRoot(() => {
  const pending = createChatPending(
    {
      environmentId: "e",
      get activeThread() {
        threadReads++;
        return thread();
      },
      composer: null,
      promptRef: { current: "" },
      setThreadError: () => undefined,
    },
    async () => Exit.succeed(undefined),
  );
  const inputs = {
    phase: rule("running"),
    isServerThread: rule(true),
    newWorktreesStartFromOrigin: rule(false),
    currentGitBranch: rule("main"),
    selectedProvider: rule("claudeAgent"),
    isGitRepo: rule(true),
  };
  const input = {
    environmentId: "e",
    threadId: "t",
    draftId: null,
    composerDraftTarget: { environmentId: "e", threadId: "t" },
    threadDetailLoading: false,
    get activeThread() {
      threadReads++;
      return thread();
    },
    get serverThread() {
      threadReads++;
      return thread();
    },
    draftThread: null,
    get isServerThread() {
      return inputs.isServerThread();
    },
    isLocalDraftThread: false,
    activeThreadKey: "e:t",
    activeProject: { id: "p", workspaceRoot: "/repo", defaultModelSelection: null },
    providerStatuses: [],
    get newWorktreesStartFromOrigin() {
      return inputs.newWorktreesStartFromOrigin();
    },
    get phase() {
      return inputs.phase();
    },
    runtimeMode: "full-access",
    interactionMode: "default",
    lockedProvider: null,
    get selectedProvider() {
      return inputs.selectedProvider();
    },
    threadError: null,
    setThreadError: () => undefined,
    environmentUnavailable: false,
    environmentUnavailableLabel: null,
    get isGitRepo() {
      return inputs.isGitRepo();
    },
    get currentGitBranch() {
      return inputs.currentGitBranch();
    },
    composer: null,
    composerRefs: { promptRef: { current: "" }, composerImagesRef: { current: [] }, composerTerminalContextsRef: { current: [] }, composerElementContextsRef: { current: [] } },
    scheduleComposerFocus: () => undefined,
    shakeComposer: () => undefined,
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
      onAdvanceActivePendingUserInput: () => undefined,
    },
    timeline: null,
    handoffAttachmentPreviews: () => undefined,
    revertTurnCountByUserMessageId: new Map(),
    acknowledgeActiveThreadWoke: () => undefined,
    isDraftHeroState: false,
    dockDraftHero: () => undefined,
    releaseDraftHeroDock: () => undefined,
  } as unknown as ChatSendInput;
  const send = createChatSend(input, {
    run: async () => Exit.succeed(undefined),
    toast: () => undefined,
    drafts: {} as never,
    confirm: null,
    newMessageId: () => "m",
    randomHex: () => "00000000",
  });
  // Everything a composer and a header would read, so each rule is live while the reply streams.
  for (const read of [
    send.isSendBusy,
    send.envMode,
    send.sendEnvMode,
    send.activeThreadBranch,
    send.startFromOrigin,
    send.localCheckoutBranchMismatch,
    send.showReloadTools,
    send.canOverrideServerThreadEnvMode,
    pending.activePendingApproval,
    pending.activePendingProgress,
    pending.activePendingResolvedAnswers,
  ]) {
    createRoot(() => {
      const [, keep] = createSignal(0);
      void keep;
      read();
    });
  }
});

let text = "";
const streamToken = () => {
  text += "tok ";
  setThread(threadWith(text));
};

// Settle once, then count over a fixed run of tokens.
streamToken();
threadReads = 0;
ruleInputReads = 0;
activityLengthReads = 0;
for (let i = 0; i < TOKENS; i++) streamToken();
console.log(
  `per streamed token over ${TOKENS} tokens: thread slice reads ${(threadReads / TOKENS).toFixed(2)}, ` +
    `rule reruns (rule inputs read) ${(ruleInputReads / TOKENS).toFixed(2)}, pending derivations run ${(activityLengthReads / TOKENS).toFixed(2)} (goal: 0 and 0)`,
);

describe("send and pending units while a reply streams", () => {
  bench("one streamed token through both units", streamToken);
});
