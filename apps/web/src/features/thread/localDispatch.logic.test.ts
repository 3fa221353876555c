import { describe, expect, test } from "vitest";
import { createLocalDispatchSnapshot, hasServerAcknowledgedLocalDispatch, type DispatchThread } from "./localDispatch.logic.ts";

const turn = (startedAt: string | null, turnId = "turn-1") => ({ turnId, requestedAt: "r", startedAt, completedAt: null });
const thread = (overrides: Partial<DispatchThread> = {}): DispatchThread => ({
  messages: [{ id: "u1", role: "user" }],
  latestTurn: turn("s0", "turn-0"),
  session: { status: "ready", updatedAt: "t0", activeTurnId: null, lastError: "old session error" },
  ...overrides,
});
const snapshot = createLocalDispatchSnapshot(thread(), { preparingWorktree: false, threadError: "old view error", now: new Date(0) });
const ack = (overrides: Partial<Parameters<typeof hasServerAcknowledgedLocalDispatch>[0]> = {}) =>
  hasServerAcknowledgedLocalDispatch({
    snapshot,
    phase: "ready",
    latestTurn: turn("s0", "turn-0"),
    latestUserMessageId: "u1",
    session: { status: "ready", updatedAt: "t0", activeTurnId: null },
    hasPendingApproval: false,
    hasPendingUserInput: false,
    threadError: null,
    ...overrides,
  });

describe("server acknowledgement of a send", () => {
  test.each([
    { name: "nothing moved", overrides: {}, expected: false },
    { name: "no dispatch", overrides: { snapshot: null, hasPendingApproval: true }, expected: false },
    { name: "a pending approval", overrides: { hasPendingApproval: true }, expected: true },
    { name: "the error already shown at the start", overrides: { threadError: "old view error" }, expected: false },
    { name: "the session's old last error", overrides: { threadError: "old session error" }, expected: false },
    { name: "a new error", overrides: { threadError: "Thread turn start rejected." }, expected: true },
    { name: "the session moved while not running", overrides: { session: { status: "starting", updatedAt: "t1", activeTurnId: null } }, expected: true },
    { name: "running, the turn unchanged", overrides: { phase: "running" }, expected: false },
    { name: "running, a new turn not started", overrides: { phase: "running", latestTurn: turn(null) }, expected: false },
    {
      name: "running, a new started turn the session names",
      overrides: { phase: "running", latestTurn: turn("s1"), session: { status: "running", updatedAt: "t1", activeTurnId: "turn-1" } },
      expected: true,
    },
    {
      name: "running, a started turn the session does not name",
      overrides: { phase: "running", latestTurn: turn("s1"), session: { status: "running", updatedAt: "t1", activeTurnId: "turn-9" } },
      expected: false,
    },
    { name: "running, a steering message", overrides: { phase: "running", latestUserMessageId: "u2" }, expected: true },
  ])("$name → $expected", ({ overrides, expected }) => {
    expect(ack(overrides)).toBe(expected);
  });
});
