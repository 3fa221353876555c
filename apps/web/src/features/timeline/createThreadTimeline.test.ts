import { describe, expect, test, vi } from "vitest";
import { createRoot, createSignal } from "solid-js";
import type { EnvironmentThreadState } from "@kavri/client-runtime/state/threadState";
import { activity, iso, message } from "./activity/testActivities.ts";
import type { TimelineMessage } from "./timelineMessages.logic.ts";
import { createThreadTimeline, type ThreadTimelineServices, type ThreadTimelineThread } from "./createThreadTimeline.ts";

const image = (id: string) => ({ type: "image", id, name: `${id}.png`, mimeType: "image/png", sizeBytes: 1 }) as never;

const makeThread = (messages: ReadonlyArray<TimelineMessage>, overrides: Partial<ThreadTimelineThread> = {}): ThreadTimelineThread => ({
  id: "thread-1",
  messages: messages as never,
  activities: [activity("tool.completed", { toolCallId: "c1", title: "Read" }, { at: 3 })],
  checkpoints: [],
  session: { threadId: "thread-1", status: "running", activeTurnId: "turn-1", updatedAt: iso(0) } as never,
  latestTurn: { turnId: "turn-1", state: "running", requestedAt: iso(0), startedAt: iso(1), completedAt: null, assistantMessageId: null } as never,
  ...overrides,
});

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

const setup = (
  initial: ThreadTimelineThread,
  services: ThreadTimelineServices = {},
  serverRef: { environmentId: string; threadId: string } | null = null,
  streamAssistantMessages?: () => boolean,
) => {
  const [thread, setThread] = createSignal(initial);
  const [optimistic, setOptimistic] = createSignal<ReadonlyArray<TimelineMessage>>([]);
  let dispose!: () => void;
  const timeline = createRoot((d) => {
    dispose = d;
    return createThreadTimeline(
      {
        get thread() {
          return thread();
        },
        environmentId: "env-1",
        serverThreadRef: serverRef,
        get optimisticMessages() {
          return optimistic();
        },
        isSendBusy: false,
        localDispatchStartedAt: null,
        hasPendingApproval: false,
        hasPendingUserInput: false,
        isRevertingCheckpoint: false,
        get streamAssistantMessages() {
          return streamAssistantMessages?.() ?? true;
        },
      },
      services,
    );
  });
  return { timeline, setThread, setOptimistic, dispose };
};

describe("thread timeline", () => {
  test("derives the working state and keeps attachment copies across streamed tokens", () => {
    const assetUrls: ThreadTimelineServices["createAssetUrls"] = (_env, resources) => () => resources().map((r) => `https://h/${r.id}`);
    const user: TimelineMessage = { ...message("u1", "user", 0), attachments: [image("a1")] };
    const reply = message("r1", "assistant", 2, { turnId: "turn-1", streaming: true, text: "He" });
    const { timeline, setThread, dispose } = setup(makeThread([user, reply]), { createAssetUrls: assetUrls });
    expect(timeline.phase()).toBe("running");
    expect(timeline.isWorking()).toBe(true);
    expect(timeline.runningTurnId()).toBe("turn-1");
    expect(timeline.workLogEntries()).toHaveLength(1);
    expect(timeline.timelineEntries().map((e) => e.kind)).toEqual(["message", "message", "work"]);
    const shown = timeline.timelineMessages()[0]!;
    expect(shown.attachments![0]!.previewUrl).toBe("https://h/a1");
    const entries = timeline.timelineEntries();
    setThread(makeThread([user, { ...reply, text: "Hel" }]));
    expect(timeline.timelineMessages()[0]).toBe(shown);
    expect(timeline.timelineEntries()[0]).toBe(entries[0]);
    expect(timeline.agents()).toHaveLength(0);
    dispose();
  });

  test("with streamed output off a reply shows only once complete; turned back on, the partial reply shows", () => {
    const [streamed, setStreamed] = createSignal(false);
    const user = message("u1", "user", 0);
    const reply = message("r1", "assistant", 2, { turnId: "turn-1", streaming: true, text: "Hel" });
    const { timeline, setThread, dispose } = setup(makeThread([user, reply]), {}, null, streamed);
    const ids = () => timeline.timelineMessages().map((m) => m.id);
    expect(ids()).toEqual(["u1"]);
    expect(timeline.isWorking()).toBe(true);
    setStreamed(true);
    expect(ids()).toEqual(["u1", "r1"]);
    setStreamed(false);
    setThread(makeThread([user, { ...reply, streaming: false, text: "Hello." }]));
    expect(ids()).toEqual(["u1", "r1"]);
    expect(timeline.timelineMessages()[1]!.text).toBe("Hello.");
    dispose();
  });

  test("an optimistic message shows until the server list holds its id", () => {
    const { timeline, setThread, setOptimistic, dispose } = setup(makeThread([message("u1", "user", 0)]));
    const sent = { ...message("u2", "user", 5) };
    setOptimistic([sent]);
    expect(timeline.timelineMessages().map((m) => m.id)).toEqual(["u1", "u2"]);
    setThread(makeThread([message("u1", "user", 0), message("u2", "user", 5)]));
    expect(timeline.timelineMessages().map((m) => m.id)).toEqual(["u1", "u2"]);
    expect(timeline.timelineMessages()[1]).not.toBe(sent);
    dispose();
  });

  test("a draft route offers no load-earlier control; a server thread with older turns does", () => {
    const draft = setup(makeThread([]));
    expect(draft.timeline.loadEarlier()).toBeNull();
    draft.dispose();
    const requestOlder = vi.fn();
    const state: EnvironmentThreadState = { data: undefined, status: "live", error: undefined, page: { beforeCursor: "c", hasMore: true, loadingOlder: false } };
    const server = setup(makeThread([]), { createEnvironmentThread: () => () => state, requestOlderThreadTurns: requestOlder }, { environmentId: "env-1", threadId: "thread-1" });
    const control = server.timeline.loadEarlier();
    expect(control?.loading).toBe(false);
    control!.onLoadEarlier();
    expect(requestOlder).toHaveBeenCalledWith("env-1", "thread-1");
    server.dispose();
  });

  test("a sent image keeps its local preview until the server image loaded, then the blob is revoked", async () => {
    const revoked: Array<string> = [];
    const [urls, setUrls] = createSignal<ReadonlyArray<string | null>>([null]);
    let resolveLoad!: () => void;
    const services: ThreadTimelineServices = {
      createAssetUrls: () => urls,
      preloadImage: () => ({ loaded: new Promise<void>((resolve) => (resolveLoad = resolve)), cancel: () => {} }),
      revokeObjectUrl: (url) => revoked.push(url),
    };
    const user: TimelineMessage = { ...message("u1", "user", 0), attachments: [image("a1")] };
    const { timeline, dispose } = setup(makeThread([user]), services);
    timeline.handoffAttachmentPreviews("u1", ["blob:local"]);
    expect(timeline.timelineMessages()[0]!.attachments![0]!.previewUrl).toBe("blob:local");
    setUrls(["https://h/a1"]);
    expect(timeline.timelineMessages()[0]!.attachments![0]!.previewUrl).toBe("blob:local");
    expect(revoked).toEqual([]);
    resolveLoad();
    await flush();
    expect(revoked).toEqual(["blob:local"]);
    expect(timeline.timelineMessages()[0]!.attachments![0]!.previewUrl).toBe("https://h/a1");
    timeline.handoffAttachmentPreviews("u1", ["blob:again"]);
    dispose();
    expect(revoked).toEqual(["blob:local", "blob:again"]);
  });
});
