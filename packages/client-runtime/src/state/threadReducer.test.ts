import type { OrchestrationThread } from "@kavri/contracts";
import { sharedPrefix } from "@kavri/shared/sharedPrefix";
import { describe, expect, it } from "vitest";
import { at, makeActivity, makeEvent, makeThread } from "./testSupport.ts";
import { applyThreadDetailEvent, hasActivityIndex, insertActivity } from "./threadReducer.ts";

const apply = (thread: OrchestrationThread, type: string, payload: Record<string, unknown>, occurredAt = at(100)) => {
  const result = applyThreadDetailEvent(thread, makeEvent(type, payload, { occurredAt }));
  if (result.kind !== "updated") throw new Error(`expected an update, got ${result.kind}`);
  return result.thread;
};

const message = (text: string, streaming: boolean, extra: Record<string, unknown> = {}) => ({
  messageId: "m1",
  role: "assistant",
  text,
  turnId: "turn-1",
  streaming,
  createdAt: at(1),
  updatedAt: at(2),
  ...extra,
});

const checkpoint = (turnId: string, count: number, status = "ready", extra: Record<string, unknown> = {}) => ({
  turnId,
  checkpointTurnCount: count,
  checkpointRef: `refs/kavricode/checkpoints/${count}`,
  status,
  files: [],
  assistantMessageId: null,
  completedAt: at(count),
  ...extra,
});

const running = (turnId: string) => ({
  threadId: "thread-1",
  status: "running",
  providerName: "claude",
  runtimeMode: "full-access",
  activeTurnId: turnId,
  lastError: null,
  updatedAt: at(5),
});

describe("applyThreadDetailEvent", () => {
  it("assembles streamed deltas and keeps the text when the final event is empty", () => {
    let thread = makeThread();
    thread = apply(thread, "thread.message-sent", message("Hel", true));
    thread = apply(thread, "thread.message-sent", message("lo", true, { updatedAt: at(3) }));
    expect(thread.messages[0]).toMatchObject({ text: "Hello", streaming: true, updatedAt: at(2) });
    thread = apply(thread, "thread.message-sent", message("", false, { updatedAt: at(9) }));
    expect(thread.messages).toHaveLength(1);
    expect(thread.messages[0]).toMatchObject({ text: "Hello", streaming: false, updatedAt: at(9) });
    expect(thread.latestTurn).toMatchObject({ turnId: "turn-1", state: "completed", completedAt: at(9) });
  });

  it("keeps a turn the running session owns running, then settles it when the session is ready", () => {
    let thread = makeThread({ session: running("turn-1") });
    thread = apply(thread, "thread.message-sent", message("Done", false));
    expect(thread.latestTurn?.state).toBe("running");
    thread = apply(thread, "thread.session-set", {
      session: { ...running("turn-1"), status: "ready", activeTurnId: null, updatedAt: at(50) },
    });
    expect(thread.latestTurn).toMatchObject({ state: "completed", completedAt: at(50) });
  });

  it("copies the messages array once per delta and reuses untouched members", () => {
    const thread = makeThread({
      messages: [{ id: "m0", role: "user", text: "Hi", turnId: null, streaming: false, createdAt: at(0), updatedAt: at(0) }],
      checkpoints: [checkpoint("turn-0", 1)],
    });
    const next = apply(thread, "thread.message-sent", message("Hel", true));
    expect(next.messages).not.toBe(thread.messages);
    expect(next.messages[0]).toBe(thread.messages[0]);
    expect(next.checkpoints).toBe(thread.checkpoints);
    expect(next.activities).toBe(thread.activities);
    const again = apply(next, "thread.message-sent", message("lo", true));
    expect(again.latestTurn).toBe(next.latestTurn);
  });

  it("records how much of the messages array a delta kept, never more than it kept", () => {
    const settled = (id: string, minute: number) => ({ id, role: "assistant", text: id, turnId: "turn-0", streaming: false, createdAt: at(minute), updatedAt: at(minute) }) as const;
    const thread = makeThread({ messages: [settled("m0", 0), { ...settled("m1", 1), streaming: true }, settled("m2", 2)] });
    // a delta for a message that is not the last: the readers must compare from it on
    const middle = apply(thread, "thread.message-sent", message("more", true));
    expect(middle.messages[1]!.text).toBe("m1more");
    expect(sharedPrefix(middle.messages, thread.messages)).toBe(1);
    const appended = apply(middle, "thread.message-sent", message("new", true, { messageId: "m3", createdAt: at(3) }));
    expect(sharedPrefix(appended.messages, middle.messages)).toBe(3);
  });

  it("never lets a missing checkpoint replace a ready one, leaving updatedAt alone", () => {
    const thread = makeThread({ checkpoints: [checkpoint("turn-1", 1)], updatedAt: at(10) });
    const result = applyThreadDetailEvent(
      thread,
      makeEvent("thread.turn-diff-completed", checkpoint("turn-1", 1, "missing"), { occurredAt: at(99) }),
    );
    expect(result.kind).toBe("unchanged");
  });

  it("completes the latest turn for a missing checkpoint", () => {
    const next = apply(makeThread(), "thread.turn-diff-completed", checkpoint("turn-1", 1, "missing"));
    expect(next.latestTurn).toMatchObject({ turnId: "turn-1", state: "completed" });
  });

  // The checkpoint of a turn is taken after the turn settles: it must not turn a stop or a failure into a success.
  it.each([
    { session: "interrupted", diff: "ready", state: "interrupted" },
    { session: "stopped", diff: "ready", state: "interrupted" },
    { session: "error", diff: "ready", state: "error" },
    { session: "interrupted", diff: "error", state: "interrupted" },
    { session: "ready", diff: "ready", state: "completed" },
    { session: "ready", diff: "error", state: "error" },
  ])("a turn settled by a $session session keeps $state when its $diff checkpoint arrives", ({ session, diff, state }) => {
    let thread = apply(makeThread(), "thread.session-set", { session: running("turn-1") });
    thread = apply(thread, "thread.session-set", { session: { ...running("turn-1"), status: session, activeTurnId: null, updatedAt: at(6) } });
    thread = apply(thread, "thread.turn-diff-completed", checkpoint("turn-1", 1, diff, { completedAt: at(7) }));
    expect(thread.latestTurn).toMatchObject({ turnId: "turn-1", state, startedAt: at(5), completedAt: at(7) });
  });

  it("leaves a newer latest turn alone when an older turn's diff completes", () => {
    const latestTurn = { turnId: "turn-2", state: "running", requestedAt: at(5), startedAt: at(5), completedAt: null, assistantMessageId: null };
    const next = apply(makeThread({ latestTurn }), "thread.turn-diff-completed", checkpoint("turn-1", 1));
    expect(next.latestTurn).toBe(latestTurn);
    expect(next.checkpoints.map((item) => item.turnId)).toEqual(["turn-1"]);
  });

  describe("reverting keeps what the server keeps", () => {
    const row = (id: string, role: string, turnId: string | null, createdAt = at(0)) => ({
      id,
      role,
      text: id,
      turnId,
      streaming: false,
      createdAt,
      updatedAt: createdAt,
    });
    // A user's messages carry no turn: the revert keeps the earliest of them, as many as turns remain.
    const thread = makeThread({
      messages: [
        row("system", "system", "turn-2"),
        row("ask-1", "user", null, at(1)),
        row("reply-1", "assistant", "turn-1", at(2)),
        row("ask-2", "user", null, at(3)),
        row("reply-2", "assistant", "turn-2", at(4)),
      ],
      checkpoints: [checkpoint("turn-1", 1), checkpoint("turn-2", 2)],
      latestTurn: { turnId: "turn-2", state: "completed", requestedAt: at(3), startedAt: at(3), completedAt: at(4), assistantMessageId: null },
    });
    it.each([
      [0, ["system"], null],
      [1, ["system", "ask-1", "reply-1"], "turn-1"],
      [2, ["system", "ask-1", "reply-1", "ask-2", "reply-2"], "turn-2"],
    ])("to turn count %i", (turnCount, kept, latest) => {
      const next = apply(thread, "thread.reverted", { turnCount });
      expect(next.messages.map((item) => item.id)).toEqual(kept);
      expect(next.checkpoints.map((item) => item.checkpointTurnCount)).toEqual([1, 2].filter((count) => count <= turnCount));
      expect(next.latestTurn?.turnId ?? null).toBe(latest);
    });

    it("the earliest messages without a turn by time, then by id, whatever their order in the list", () => {
      const shuffled = makeThread({
        messages: [row("b", "user", null, at(1)), row("late", "user", null, at(5)), row("a", "user", null, at(1))],
        checkpoints: [checkpoint("turn-1", 1), checkpoint("turn-2", 2), checkpoint("turn-3", 3)],
      });
      expect(apply(shuffled, "thread.reverted", { turnCount: 2 }).messages.map((item) => item.id)).toEqual(["b", "a"]);
    });
  });

  it("keeps only the newer valid context-window reading of a turn", () => {
    const reading = (id: string, usedTokens: number, sequence: number) =>
      makeActivity({ id, kind: "context-window.updated", payload: { usedTokens }, sequence });
    let thread = makeThread();
    thread = apply(thread, "thread.activity-appended", { activity: reading("a", 10, 1) });
    thread = apply(thread, "thread.activity-appended", { activity: reading("bad", -1, 2) });
    thread = apply(thread, "thread.activity-appended", { activity: reading("b", 20, 3) });
    expect(thread.activities.map((item) => item.id)).toEqual(["bad", "b"]);
  });

  it("places an activity without a sequence after every activity with one", () => {
    let thread = makeThread();
    thread = apply(thread, "thread.activity-appended", { activity: makeActivity({ id: "late", createdAt: at(0) }) });
    thread = apply(thread, "thread.activity-appended", { activity: makeActivity({ id: "s2", sequence: 2, createdAt: at(9) }) });
    thread = apply(thread, "thread.activity-appended", { activity: makeActivity({ id: "s1", sequence: 1, createdAt: at(9) }) });
    expect(thread.activities.map((item) => item.id)).toEqual(["s1", "s2", "late"]);
  });

  it("inserts the same way with and without the index, and hands the index on", () => {
    const activities = Array.from({ length: 40 }, (_, index) =>
      makeActivity({
        id: `a${index}`,
        sequence: index % 7 === 0 ? undefined : (index * 13) % 17,
        createdAt: at(index % 5),
        kind: index % 3 === 0 ? "context-window.updated" : "tool.completed",
        payload: index % 3 === 0 ? { usedTokens: index } : null,
        turnId: index % 2 === 0 ? "turn-1" : null,
      }),
    );
    let indexed: ReadonlyArray<ReturnType<typeof makeActivity>> = [];
    let unindexed: ReadonlyArray<ReturnType<typeof makeActivity>> = [];
    for (const activity of [...activities, { ...activities[5]!, sequence: 99 }, { ...activities[6]!, sequence: 1 }]) {
      const next = insertActivity(indexed, activity);
      expect(hasActivityIndex(indexed)).toBe(false);
      indexed = next;
      unindexed = insertActivity(unindexed.slice(), activity);
      expect(indexed.map((item) => item.id)).toEqual(unindexed.map((item) => item.id));
    }
    expect(hasActivityIndex(indexed)).toBe(true);
  });

  it.each([
    ["only a title leaves branch and worktree path", { title: "New" }, { title: "New", branch: "main", worktreePath: "/w" }],
    ["a null branch clears it", { branch: null }, { title: "Thread", branch: null, worktreePath: "/w" }],
  ])("thread.meta-updated: %s", (_name, payload, expected) => {
    const next = apply(makeThread(), "thread.meta-updated", { ...payload, updatedAt: at(7) });
    expect(next).toMatchObject({ ...expected, updatedAt: at(7) });
  });

  it.each([
    ["an unknown event type", "thread.unknown-thing", {}],
    ["a request the projection ignores", "thread.approval-response-requested", { requestId: "r", decision: "accept", createdAt: at(1) }],
    ["a session stop without a session", "thread.session-stop-requested", { createdAt: at(1) }],
    ["an interrupt of another turn", "thread.turn-interrupt-requested", { turnId: "turn-9", createdAt: at(1) }],
  ])("leaves the thread unchanged for %s", (_name, type, payload) => {
    const thread = makeThread({
      latestTurn: { turnId: "turn-1", state: "running", requestedAt: at(0), startedAt: at(0), completedAt: null, assistantMessageId: null },
    });
    expect(applyThreadDetailEvent(thread, makeEvent(type, payload))).toEqual({ kind: "unchanged" });
  });

  it("reports deletion and builds a thread from its creation", () => {
    expect(applyThreadDetailEvent(makeThread(), makeEvent("thread.deleted", { deletedAt: at(1) })).kind).toBe("deleted");
    const created = applyThreadDetailEvent(
      null,
      makeEvent("thread.created", {
        projectId: "project-1",
        title: "New",
        modelSelection: { instanceId: "claude", model: "sonnet" },
        runtimeMode: "full-access",
        interactionMode: "default",
        branch: null,
        worktreePath: null,
        createdAt: at(1),
        updatedAt: at(1),
      }),
    );
    expect(created).toMatchObject({ kind: "updated", thread: { id: "thread-1", title: "New", messages: [], session: null } });
  });

  it("applies no list limits: more messages and activities than the server keeps all stay", () => {
    let thread = makeThread({
      messages: Array.from({ length: 2_000 }, (_, index) => ({
        id: `m${index}`,
        role: "user",
        text: "x",
        turnId: null,
        streaming: false,
        createdAt: at(0),
        updatedAt: at(0),
      })),
      activities: Array.from({ length: 900 }, (_, index) => makeActivity({ id: `a${index}`, sequence: index })),
    });
    thread = apply(thread, "thread.message-sent", message("one more", false, { messageId: "extra" }));
    thread = apply(thread, "thread.activity-appended", { activity: makeActivity({ id: "extra", sequence: 900 }) });
    expect(thread.messages).toHaveLength(2_001);
    expect(thread.activities).toHaveLength(901);
    expect(thread.messages[0]!.id).toBe("m0");
    expect(thread.activities[0]!.id).toBe("a0");
  });

  it("rebinds the turn's checkpoints to the assistant message", () => {
    const thread = makeThread({ checkpoints: [checkpoint("turn-1", 1), checkpoint("turn-0", 0)] });
    const next = apply(thread, "thread.message-sent", message("x", true));
    expect(next.checkpoints.map((item) => item.assistantMessageId)).toEqual(["m1", null]);
  });
});
