import { describe, expect, test, vi } from "vitest";
import { createRoot, createSignal } from "solid-js";
import { Exit } from "effect";
import type { ModelSelection } from "@kavri/contracts";
import { createChatSend, type ChatSendInput, type ComposerSendContext, type SendDraftStore, type SendThread } from "./createChatSend.ts";
import { createChatViewErrors } from "./createChatViewErrors.ts";
import { createFakeClock } from "./testClock.ts";
import type { RunThreadCommand, ThreadCommandName } from "./threadCommands.ts";

const selection = { instanceId: "claudeAgent", model: "claude-opus" } as ModelSelection;
const baseThread = (id: string, overrides: Partial<SendThread> = {}): SendThread => ({
  id,
  environmentId: "e",
  projectId: "p",
  createdAt: "2026-01-01T00:00:00.000Z",
  messages: [],
  session: null,
  latestTurn: null,
  worktreePath: null,
  branch: "main",
  modelSelection: selection,
  runtimeMode: "full-access",
  interactionMode: "default",
  ...overrides,
});

interface Call {
  readonly name: ThreadCommandName;
  readonly input: Record<string, unknown>;
}

const image = (name: string) => ({ id: `img-${name}`, name, mimeType: "image/png", sizeBytes: 3, previewUrl: `blob:${name}`, file: new Blob(["png"]) });

const setup = (options: {
  thread?: SendThread;
  fail?: Partial<Record<ThreadCommandName, Exit.Exit<unknown, unknown>>>;
  hold?: ThreadCommandName;
  envMode?: "local" | "worktree";
  unavailable?: boolean;
  loading?: boolean;
  confirm?: ((message: string) => Promise<boolean>) | null;
  phase?: string;
  providers?: ChatSendInput["providerStatuses"];
} = {}) => {
  const clock = createFakeClock();
  const [thread, setThread] = createSignal<SendThread>(options.thread ?? baseThread("a"));
  const [routeThreadId, setRouteThreadId] = createSignal("a");
  const [phase, setPhase] = createSignal(options.phase ?? "ready");
  const calls: Call[] = [];
  const toasts: unknown[] = [];
  let held: (() => void) | null = null;
  const run: RunThreadCommand = (name, _environmentId, input) => {
    calls.push({ name, input: input as Record<string, unknown> });
    const result = options.fail?.[name] ?? Exit.succeed({ sequence: calls.length });
    if (options.hold === name) return new Promise((resolve) => (held = () => resolve(result)));
    return Promise.resolve(result);
  };
  const drafts: Record<string, { prompt: string; images: unknown[] }> = {};
  const draftModes: unknown[] = [];
  const draftOf = (target: unknown) => (drafts[JSON.stringify(target)] ??= { prompt: "", images: [] });
  const store: SendDraftStore = {
    getComposerDraft: (target) => ({ ...draftOf(target), terminalContexts: [], elementContexts: [], previewAnnotations: [], reviewComments: [] }),
    clearComposerContent: (target) => Object.assign(draftOf(target), { prompt: "", images: [] }),
    setPrompt: (target, prompt) => void (draftOf(target).prompt = prompt),
    addImages: (target, images) => void draftOf(target).images.push(...images),
    setTerminalContexts: () => undefined,
    setElementContexts: () => undefined,
    setPreviewAnnotations: () => undefined,
    setReviewComments: () => undefined,
    setDraftThreadContext: () => undefined,
    setRuntimeMode: (_target, mode) => void draftModes.push(mode),
    setModelSelection: () => undefined,
    setStickyModelSelection: () => undefined,
  };
  const refs = {
    promptRef: { current: "" },
    composerImagesRef: { current: [] as ReadonlyArray<ReturnType<typeof image>> },
    composerTerminalContextsRef: { current: [] },
    composerElementContextsRef: { current: [] },
  };
  let contextImages: ReadonlyArray<ReturnType<typeof image>> = [];
  const context = (): ComposerSendContext => ({
    images: contextImages,
    terminalContexts: [],
    elementContexts: [],
    previewAnnotations: [],
    reviewComments: [],
    selectedPromptEffort: "ultrathink",
    selectedModelSelection: selection,
    providerAvailable: true,
    selectedProvider: "claudeAgent",
    selectedModel: "claude-opus",
    selectedProviderModels: [
      {
        slug: "claude-opus",
        capabilities: { optionDescriptors: [{ type: "select", id: "e", label: "E", options: [], promptInjectedValues: ["ultrathink"] }] },
      },
    ] as never,
  });
  const handoff = vi.fn();
  let dispose!: () => void;
  const { send, errors } = createRoot((d) => {
    dispose = d;
    const errors = createChatViewErrors({
      get routeThreadRef() {
        return { environmentId: "e", threadId: routeThreadId() };
      },
      get routeThreadKey() {
        return `e:${routeThreadId()}`;
      },
      draftId: null,
      get activeServerThread() {
        return thread().id === routeThreadId() ? { environmentId: "e", id: thread().id, session: thread().session } : null;
      },
    });
    const input: ChatSendInput = {
      environmentId: "e",
      get threadId() {
        return routeThreadId();
      },
      draftId: null,
      get composerDraftTarget() {
        return { environmentId: "e", threadId: routeThreadId() };
      },
      threadDetailLoading: options.loading ?? false,
      get activeThread() {
        return thread();
      },
      get serverThread() {
        return thread();
      },
      draftThread: null,
      isServerThread: true,
      isLocalDraftThread: false,
      get activeThreadKey() {
        return `e:${thread().id}`;
      },
      activeProject: { id: "p", workspaceRoot: "/repo", defaultModelSelection: null },
      providerStatuses: options.providers ?? [],
      newWorktreesStartFromOrigin: false,
      get phase() {
        return phase();
      },
      runtimeMode: "approval-required",
      interactionMode: "default",
      lockedProvider: null,
      selectedProvider: "claudeAgent",
      get threadError() {
        return errors.threadError();
      },
      setThreadError: errors.setThreadError,
      environmentUnavailable: options.unavailable ?? false,
      environmentUnavailableLabel: "Laptop",
      unavailableEnvironment: options.unavailable ? { label: "Laptop", phase: "reconnecting", statusTitle: "Reconnecting...", error: null } : null,
      isGitRepo: true,
      currentGitBranch: "main",
      composer: { getSendContext: context, readSnapshot: () => null, resetCursorState: () => undefined, focusAt: () => undefined },
      composerRefs: refs as never,
      scheduleComposerFocus: () => undefined,
      shakeComposer: () => toasts.push("shake"),
      pending: { activePendingApprovalId: null, activePendingUserInputId: null, hasActivePendingProgress: false, onAdvanceActivePendingUserInput: () => undefined },
      timeline: null,
      handoffAttachmentPreviews: handoff,
      revertTurnCountByUserMessageId: new Map([["u1", 2]]),
      acknowledgeActiveThreadWoke: () => undefined,
      isDraftHeroState: false,
      dockDraftHero: () => undefined,
      releaseDraftHeroDock: () => undefined,
    };
    const send = createChatSend(input, {
      run,
      toast: (toast) => toasts.push(toast),
      drafts: store,
      confirm: options.confirm === undefined ? async () => true : options.confirm,
      newMessageId: () => "m-1",
      randomHex: () => "abcdef01",
      clock,
      readFileAsDataUrl: async () => "data:image/png;base64,cG5n",
      createObjectUrl: () => "blob:retry",
      revokeObjectUrl: () => undefined,
    });
    if (options.envMode) send.onEnvModeChange(options.envMode);
    return { send, errors };
  });
  return {
    send,
    errors,
    calls,
    toasts,
    refs,
    drafts,
    draftModes,
    handoff,
    clock,
    setThread,
    setPhase,
    setRouteThreadId,
    setImages: (images: ReturnType<typeof image>[]) => (contextImages = images),
    release: () => held?.(),
    dispose,
  };
};

describe("sending a turn", () => {
  test("a server thread's first message: title, settings, then the turn; the user message shows at once", async () => {
    const h = setup();
    h.refs.promptRef.current = "x".repeat(51);
    await h.send.onSend({ preventDefault: () => undefined });
    expect(h.calls.map((call) => call.name)).toEqual(["updateMetadata", "setRuntimeMode", "startTurn"]);
    expect(h.calls[0]!.input).toEqual({ threadId: "a", title: `${"x".repeat(50)}...` });
    const start = h.calls[2]!.input;
    expect(start["message"]).toEqual({ messageId: "m-1", role: "user", text: `Ultrathink:\n${"x".repeat(51)}`, attachments: [] });
    expect(start["titleSeed"]).toBe(`${"x".repeat(50)}...`);
    expect(start["bootstrap"]).toBeUndefined();
    expect(h.send.optimisticMessages().map((m) => m.id)).toEqual(["m-1"]);
    expect(h.send.isSendBusy()).toBe(true);
    expect(h.refs.promptRef.current).toBe("");
    // The echo replaces the optimistic copy on the next tick, and the turn start ends the sending state.
    h.setThread(
      baseThread("a", {
        messages: [{ id: "m-1", role: "user" }],
        session: { status: "running", updatedAt: "t1", activeTurnId: "turn-1" },
        latestTurn: { turnId: "turn-1", requestedAt: "r", startedAt: "s", completedAt: null },
      }),
    );
    h.setPhase("running");
    expect(h.send.optimisticMessages()).toHaveLength(1);
    h.clock.advance(0);
    expect(h.send.optimisticMessages()).toHaveLength(0);
    expect(h.send.isSendBusy()).toBe(false);
    h.dispose();
  });

  test("images without text send the bootstrap text, the image title and their data", async () => {
    const h = setup();
    h.setImages([image("shot.png")]);
    await h.send.onSend();
    const start = h.calls.find((call) => call.name === "startTurn")!.input;
    expect((start["message"] as { text: string }).text).toBe(
      "[User attached one or more images without additional text. Respond using the conversation context and the attached image(s).]",
    );
    expect(h.calls[0]!.input["title"]).toBe("Image: shot.png");
    expect((start["message"] as { attachments: unknown[] }).attachments).toEqual([
      { type: "image", name: "shot.png", mimeType: "image/png", sizeBytes: 3, dataUrl: "data:image/png;base64,cG5n" },
    ]);
    h.setThread(baseThread("a", { messages: [{ id: "m-1", role: "user" }] }));
    expect(h.handoff).toHaveBeenCalledWith("m-1", ["blob:shot.png"]);
    h.dispose();
  });

  test("a failing title update starts no turn, restores the empty composer and shows the error", async () => {
    const h = setup({ fail: { updateMetadata: Exit.fail(new Error("Thread title refused.")) } });
    h.refs.promptRef.current = "hello";
    await h.send.onSend();
    expect(h.calls.map((call) => call.name)).toEqual(["updateMetadata"]);
    expect(h.refs.promptRef.current).toBe("hello");
    expect(h.send.optimisticMessages()).toEqual([]);
    expect(h.send.isSendBusy()).toBe(false);
    expect(h.errors.threadError()).toBe("Thread title refused.");
    h.dispose();
  });

  test("a failure without a message uses the fallback and leaves newly typed content alone", async () => {
    const h = setup({ fail: { updateMetadata: Exit.fail("opaque") }, hold: "updateMetadata" });
    h.refs.promptRef.current = "first";
    const sending = h.send.onSend();
    await Promise.resolve();
    h.refs.promptRef.current = "typed meanwhile";
    h.release();
    await sending;
    expect(h.refs.promptRef.current).toBe("typed meanwhile");
    expect(h.send.optimisticMessages()).toHaveLength(1);
    expect(h.errors.threadError()).toBe("Failed to send message.");
    h.dispose();
  });

  test("a send failing after a thread switch restores into its own draft and files the error under its thread", async () => {
    const h = setup({ fail: { startTurn: Exit.fail(new Error("Turn refused.")) }, hold: "startTurn" });
    h.refs.promptRef.current = "for thread a";
    const sending = h.send.onSend();
    await new Promise((resolve) => setTimeout(resolve, 0));
    h.setRouteThreadId("b");
    h.setThread(baseThread("b"));
    h.refs.promptRef.current = "";
    h.release();
    await sending;
    expect(h.refs.promptRef.current).toBe("");
    expect(h.drafts[JSON.stringify({ environmentId: "e", threadId: "a" })]!.prompt).toBe("for thread a");
    expect(h.errors.threadError()).toBeNull();
    h.setRouteThreadId("a");
    h.setThread(baseThread("a"));
    expect(h.errors.threadError()).toBe("Turn refused.");
    h.dispose();
  });

  test("worktree mode without a base branch, and a disconnected environment, send nothing", async () => {
    const worktree = setup({ thread: baseThread("a", { branch: null }), envMode: "worktree" });
    worktree.refs.promptRef.current = "hi";
    await worktree.send.onSend();
    expect(worktree.calls).toEqual([]);
    expect(worktree.errors.threadError()).toBe("Select a base branch before sending in New worktree mode.");
    worktree.dispose();
    const offline = setup({ unavailable: true });
    offline.refs.promptRef.current = "hi";
    await offline.send.onSend();
    expect(offline.calls).toEqual([]);
    expect(offline.toasts).toEqual([
      { type: "warning", title: "Not connected: message not sent", description: "Reconnecting to the environment. Try again once it is connected." },
    ]);
    offline.dispose();
  });

  // An environment that refuses this device never sends the thread's detail: the send says why instead of waiting.
  test("a send while the thread's detail loads from an unavailable environment says it was not sent", async () => {
    const h = setup({ unavailable: true, loading: true });
    h.refs.promptRef.current = "hi";
    await h.send.onSend();
    expect(h.calls).toEqual([]);
    expect(h.toasts).toEqual([
      { type: "warning", title: "Not connected: message not sent", description: "Reconnecting to the environment. Try again once it is connected." },
    ]);
    h.dispose();
  });

  test("a first send in worktree mode prepares a worktree from the chosen branch", async () => {
    const h = setup({ envMode: "worktree" });
    h.refs.promptRef.current = "hi";
    await h.send.onSend();
    expect(h.calls.find((call) => call.name === "startTurn")!.input["bootstrap"]).toEqual({
      prepareWorktree: { projectCwd: "/repo", baseBranch: "main", branch: "kavricode/abcdef01" },
      runSetupScript: true,
    });
    h.dispose();
  });
});

describe("sending a failed start again", () => {
  const retry = { messageId: "u1", text: "Please write the marker file", mode: "auto-accept-edits" as const };

  test("switches the thread and the composer to the mode, then sends the same message, which the thread keeps once", async () => {
    const h = setup();
    await h.send.retryFailedStart(retry);
    const createdAt = h.calls[0]!.input["createdAt"];
    expect(h.calls).toEqual([
      { name: "setRuntimeMode", input: { threadId: "a", runtimeMode: "auto-accept-edits", createdAt } },
      {
        name: "startTurn",
        input: {
          threadId: "a",
          message: { messageId: "u1", role: "user", text: "Please write the marker file", attachments: [] },
          runtimeMode: "auto-accept-edits",
          interactionMode: "default",
          createdAt,
        },
      },
    ]);
    expect(h.draftModes).toEqual(["auto-accept-edits"]);
    h.dispose();
  });

  test("a refused mode change sends nothing and says why", async () => {
    const h = setup({ fail: { setRuntimeMode: Exit.fail(new Error("Thread not found.")) } });
    await h.send.retryFailedStart(retry);
    expect(h.calls.map((call) => call.name)).toEqual(["setRuntimeMode"]);
    expect(h.errors.threadError()).toBe("Thread not found.");
    h.dispose();
  });
});

describe("turn controls", () => {
  test("a model change on a started thread whose provider needs a new one warns and keeps the selection", () => {
    const started = baseThread("a", {
      messages: [{ id: "u1", role: "user" }],
      session: { status: "ready", updatedAt: "t", activeTurnId: null, providerInstanceId: "claudeAgent" },
    });
    const h = setup({ thread: started, providers: [{ instanceId: "claudeAgent", driver: "claudeAgent", requiresNewThreadForModelChange: true }] });
    h.send.onProviderModelSelect("claudeAgent", "claude-haiku");
    expect(h.toasts).toEqual([
      {
        type: "warning",
        title: "Start a new chat to change models",
        description: "This provider does not allow switching models after a conversation has started.",
      },
    ]);
    expect(h.send.getModelDisabledReason("claudeAgent", "claude-haiku")).toMatch(/ Start a new thread to use this model\.$/);
    expect(h.send.getModelDisabledReason("claudeAgent", "claude-opus")).toBeNull();
    h.dispose();
  });

  test("revert does nothing when there is no way to confirm", async () => {
    const h = setup({ confirm: null });
    await h.send.onRevertToTurnCount(1);
    expect(h.calls).toEqual([]);
    h.dispose();
  });

  test("interrupt carries the running turn; revert asks first and is refused while running", async () => {
    const running = baseThread("a", {
      messages: [{ id: "u1", role: "user" }],
      session: { status: "running", updatedAt: "t", activeTurnId: "turn-7" },
    });
    const confirm = vi.fn(async () => true);
    const h = setup({ thread: running, phase: "running", confirm });
    await h.send.onInterrupt();
    expect(h.calls.at(-1)).toEqual({ name: "interruptTurn", input: { threadId: "a", turnId: "turn-7" } });
    await h.send.onRevertToTurnCount(1);
    expect(confirm).not.toHaveBeenCalled();
    expect(h.errors.threadError()).toBe("Interrupt the current turn before reverting checkpoints.");
    h.setPhase("ready");
    h.send.onRevertUserMessage("u1");
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(confirm).toHaveBeenCalledWith(
      "Revert this thread to checkpoint 2?\nThis will discard newer messages and turn diffs in this thread.\nThis action cannot be undone.",
    );
    expect(h.calls.at(-1)).toEqual({ name: "revertCheckpoint", input: { threadId: "a", turnCount: 2 } });
    expect(h.errors.threadError()).toBeNull();
    h.dispose();
  });

  test("stop resets the sending state; reload tools runs once while pending", async () => {
    const h = setup({ thread: baseThread("a", { session: { status: "ready", updatedAt: "t", activeTurnId: null } }), hold: "restartSession" });
    expect(h.send.showReloadTools()).toBe(true);
    const reload = h.send.handleReloadTools();
    await h.send.handleReloadTools();
    expect(h.send.reloadToolsPending()).toBe(true);
    h.release();
    await reload;
    expect(h.calls.filter((call) => call.name === "restartSession")).toHaveLength(1);
    expect(h.send.reloadToolsPending()).toBe(false);
    await h.send.onStopSession();
    expect(h.calls.at(-1)).toEqual({ name: "stopSession", input: { threadId: "a" } });
    h.dispose();
  });
});
