import { describe, expect, test } from "vitest";
import {
  buildCheckpointRevertConfirmMessage,
  buildThreadTurnInterruptInput,
  deriveRevertTurnCountByUserMessageId,
  formatModelDisabledReason,
  getStartedThreadModelChangeBlockReason,
  isProviderInstanceSwitchBlocked,
  resolveCheckpointRevertBlockReason,
  shouldShowConversationReloadTools,
  hasRestartableSession,
} from "./turnControls.logic.ts";

describe("turn controls", () => {
  test.each([
    { status: "running", active: "turn-1", expected: { threadId: "t", turnId: "turn-1" } },
    { status: "ready", active: "turn-1", expected: { threadId: "t" } },
    { status: "running", active: null, expected: { threadId: "t" } },
  ])("interrupt while $status carries the turn only when running", ({ status, active, expected }) => {
    expect(buildThreadTurnInterruptInput({ id: "t", session: { status, activeTurnId: active } })).toEqual(expected);
  });

  test.each([
    { isServerThread: true, status: "ready", provider: "claudeAgent", shown: true },
    { isServerThread: true, status: "stopped", provider: "claudeAgent", shown: false },
    { isServerThread: false, status: "ready", provider: "claudeAgent", shown: false },
    { isServerThread: true, status: "ready", provider: "codex", shown: false },
  ])("reload tools: server $isServerThread, $status, $provider → $shown", ({ isServerThread, status, provider, shown }) => {
    const restartable = hasRestartableSession({ hasThread: true, isServerThread, session: { status } });
    expect(shouldShowConversationReloadTools({ restartable, selectedProvider: provider })).toBe(shown);
  });

  test("a provider that needs a new thread blocks a model change and words the picker hint", () => {
    const providers = [
      { instanceId: "claudeAgent", driver: "claudeAgent", requiresNewThreadForModelChange: true },
      { instanceId: "codex", driver: "codex" },
    ];
    const thread = { modelSelection: { instanceId: "claudeAgent", model: "a" } };
    const session = { status: "ready", activeTurnId: null };
    const block = getStartedThreadModelChangeBlockReason({ thread, session, nextInstanceId: "claudeAgent", nextModel: "b", providers });
    expect(block?.title).toBe("Start a new chat to change models");
    expect(formatModelDisabledReason(block)).toBe(
      "This provider does not allow switching models after a conversation has started. Start a new thread to use this model.",
    );
    expect(getStartedThreadModelChangeBlockReason({ thread, session, nextInstanceId: "claudeAgent", nextModel: "a", providers })).toBeNull();
    expect(getStartedThreadModelChangeBlockReason({ thread, session: null, nextInstanceId: "codex", nextModel: "b", providers })).toBeNull();
  });

  test("a switch away from the locked driver or across continuation groups is blocked", () => {
    const providers = [
      { instanceId: "c1", driver: "claudeAgent", continuation: { groupKey: "g1" } },
      { instanceId: "c2", driver: "claudeAgent", continuation: { groupKey: "g2" } },
      { instanceId: "x", driver: "codex" },
    ];
    const base = { lockedProvider: "claudeAgent", sessionInstanceId: "c1", providers };
    expect(isProviderInstanceSwitchBlocked({ ...base, chosenInstanceId: "x" })).toBe(true);
    expect(isProviderInstanceSwitchBlocked({ ...base, chosenInstanceId: "c2" })).toBe(true);
    expect(isProviderInstanceSwitchBlocked({ ...base, chosenInstanceId: "c1" })).toBe(false);
    expect(isProviderInstanceSwitchBlocked({ ...base, lockedProvider: null, chosenInstanceId: "x" })).toBe(false);
  });

  test("revert: blocked while running or disconnected, and the confirmation's three lines", () => {
    const base = { environmentUnavailable: false, environmentLabel: "Laptop", phase: "ready", isSendBusy: false, isConnecting: false };
    expect(resolveCheckpointRevertBlockReason(base)).toBeNull();
    expect(resolveCheckpointRevertBlockReason({ ...base, phase: "running" })).toBe("Interrupt the current turn before reverting checkpoints.");
    expect(resolveCheckpointRevertBlockReason({ ...base, isSendBusy: true })).toBe("Interrupt the current turn before reverting checkpoints.");
    expect(resolveCheckpointRevertBlockReason({ ...base, environmentUnavailable: true })).toBe("Reconnect Laptop before reverting checkpoints.");
    expect(buildCheckpointRevertConfirmMessage(2)).toBe(
      "Revert this thread to checkpoint 2?\nThis will discard newer messages and turn diffs in this thread.\nThis action cannot be undone.",
    );
  });

  test("revert counts: the first reply with a diff, inferred when needed, none without", () => {
    const messages = [
      { id: "u1", role: "user" },
      { id: "a1", role: "assistant" },
      { id: "a1b", role: "assistant" },
      { id: "u2", role: "user" },
      { id: "a2", role: "assistant" },
      { id: "u3", role: "user" },
      { id: "a3", role: "assistant" },
    ];
    const summaries = new Map<string, { checkpointTurnCount?: number | null; turnId?: string | null }>([
      ["a1b", { checkpointTurnCount: 1 }],
      ["a2", { checkpointTurnCount: null, turnId: "turn-2" }],
      ["a3", { checkpointTurnCount: null, turnId: "unknown" }],
    ]);
    const counts = deriveRevertTurnCountByUserMessageId({
      messages,
      turnDiffSummaryByAssistantMessageId: summaries,
      inferredCheckpointTurnCountByTurnId: { "turn-2": 3 },
    });
    expect([...counts]).toEqual([
      ["u1", 0],
      ["u2", 2],
    ]);
  });
});
