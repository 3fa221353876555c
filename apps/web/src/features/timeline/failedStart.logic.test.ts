import { describe, expect, test } from "vitest";
import type { OrchestrationThreadActivity } from "@kavri/contracts";
import { activity, iso, message } from "./activity/testActivities.ts";
import { deriveFailedStartRetry, type FailedStartThread } from "./failedStart.logic.ts";

const refused = (fields: Record<string, unknown> = {}, at = 5): OrchestrationThreadActivity =>
  activity(
    "runtime.error",
    { class: "permission_error", detail: "cannot be used with root", message: "cannot be used with root", messageId: "u1", ...fields },
    { id: "failed", tone: "error", turnId: null, at, summary: "Claude Code did not start" },
  );

const thread = (overrides: Partial<FailedStartThread> = {}): FailedStartThread => ({
  activities: [refused()],
  messages: [message("u1", "user", 1, { text: "Please write the marker file" })],
  session: { status: "error" },
  latestTurn: null,
  runtimeMode: "full-access",
  ...overrides,
});

describe("a start the agent refused for the thread's permission mode", () => {
  test("offers the same message again under Auto-accept edits, on the failure's row", () => {
    expect(deriveFailedStartRetry(thread())).toEqual({
      activityId: "failed",
      messageId: "u1",
      text: "Please write the marker file",
      mode: "auto-accept-edits",
    });
  });

  test.each<[string, Partial<FailedStartThread>]>([
    ["the thread left Full access", { runtimeMode: "auto-accept-edits" }],
    ["a new start is under way", { session: { status: "starting" } }],
    ["a turn started since", { latestTurn: { requestedAt: iso(6) } }],
    ["the start failed for another reason", { activities: [refused({ class: undefined })] }],
    ["a later failure was another one", { activities: [refused(), activity("runtime.error", { message: "boom" }, { tone: "error", at: 7 })] }],
    ["its message holds images the server keeps", {
      messages: [{ ...message("u1", "user", 1), attachments: [{ type: "image", id: "i1", name: "a.png", mimeType: "image/png", sizeBytes: 1 }] } as never],
    }],
    ["its message is gone", { messages: [] }],
  ])("offers nothing once %s", (_name, overrides) => {
    expect(deriveFailedStartRetry(thread(overrides))).toBeNull();
  });
});
