import { describe, expect, test } from "vitest";
import { createRoot, createSignal } from "solid-js";
import { Cause, Exit } from "effect";
import type { OrchestrationThreadActivity } from "@kavri/contracts";
import { activity } from "../timeline/activity/testActivities.ts";
import { createChatPending } from "./createChatPending.ts";
import type { RunThreadCommand } from "./threadCommands.ts";

const approval = (id: string, at: number) => activity("approval.requested", { requestId: id, requestKind: "command" }, { at });
const question = (id: string, options: number, multiSelect?: boolean) => ({
  id,
  header: id,
  question: `${id}?`,
  options: Array.from({ length: options }, (_, i) => ({ label: `${id}-${i}`, description: "d" })),
  ...(multiSelect === undefined ? {} : { multiSelect }),
});

const setup = (initial: ReadonlyArray<OrchestrationThreadActivity>, outcome: () => Exit.Exit<unknown, unknown> = () => Exit.succeed({})) => {
  const [activities, setActivities] = createSignal(initial);
  const calls: Array<{ name: string; input: unknown }> = [];
  const errors: Array<string | null> = [];
  const releases: Array<() => void> = [];
  const run: RunThreadCommand = (name, _environmentId, input) => {
    calls.push({ name, input });
    return new Promise((resolve) => {
      releases.push(() => resolve(outcome()));
    });
  };
  const promptRef = { current: "draft" };
  let dispose!: () => void;
  const pending = createRoot((d) => {
    dispose = d;
    return createChatPending(
      {
        environmentId: "e",
        get activeThread() {
          return { id: "t", activities: activities() };
        },
        composer: null,
        promptRef,
        setThreadError: (_id, message) => errors.push(message),
      },
      run,
    );
  });
  return { pending, setActivities, calls, errors, promptRef, settle: () => releases.shift()?.(), dispose };
};

describe("pending approvals and questions", () => {
  test("answering the older of two approvals keeps the other waiting until the server resolves the first", async () => {
    const first = approval("req-1", 1);
    const second = approval("req-2", 2);
    const { pending, setActivities, calls, settle, dispose } = setup([second, first]);
    expect(pending.activePendingApproval()?.requestId).toBe("req-1");
    const answered = pending.onRespondToApproval("req-1", "accept");
    pending.onRespondToApproval("req-1", "accept");
    expect(pending.respondingRequestIds()).toEqual(["req-1"]);
    expect(calls[0]).toEqual({ name: "respondToApproval", input: { threadId: "t", requestId: "req-1", decision: "accept" } });
    settle();
    await answered;
    expect(pending.respondingRequestIds()).toEqual([]);
    expect(pending.activePendingApproval()?.requestId).toBe("req-1");
    setActivities([first, second, activity("approval.resolved", { requestId: "req-1" }, { at: 3 })]);
    expect(pending.activePendingApproval()?.requestId).toBe("req-2");
    dispose();
  });

  test("a failed answer sets its fallback; an interrupted one sets nothing", async () => {
    let outcome: Exit.Exit<unknown, unknown> = Exit.fail("refused");
    const { pending, errors, settle, dispose } = setup([approval("req-1", 1)], () => outcome);
    const first = pending.onRespondToApproval("req-1", "decline");
    settle();
    await first;
    outcome = Exit.failCause(Cause.interrupt(0 as never));
    const second = pending.onRespondToApproval("req-1", "decline");
    settle();
    await second;
    expect(errors).toEqual(["Failed to submit approval decision."]);
    dispose();
  });

  test("questions: the last one unanswered sends nothing, previous stops at 0, options toggle by kind", () => {
    const set = activity("user-input.requested", {
      requestId: "q-1",
      questions: [question("single", 2, false), question("multi", 2, true), question("empty", 0)],
    });
    const { pending, calls, promptRef, dispose } = setup([set]);
    expect(pending.activePendingUserInput()?.questions.map((q) => q.id)).toEqual(["single", "multi"]);
    pending.onPreviousActivePendingUserInputQuestion();
    expect(pending.activePendingQuestionIndex()).toBe(0);
    pending.onAdvanceActivePendingUserInput();
    expect(pending.activePendingQuestionIndex()).toBe(1);
    pending.onAdvanceActivePendingUserInput();
    expect(calls).toEqual([]);
    pending.onSelectActivePendingUserInputOption("single", "single-0");
    pending.onSelectActivePendingUserInputOption("single", "single-0");
    expect(pending.activePendingDraftAnswers()["single"]?.selectedOptionLabels).toEqual(["single-0"]);
    pending.onSelectActivePendingUserInputOption("multi", "multi-1");
    pending.onSelectActivePendingUserInputOption("multi", "multi-1");
    expect(pending.activePendingDraftAnswers()["multi"]?.selectedOptionLabels).toBeUndefined();
    pending.onSelectActivePendingUserInputOption("nope", "x");
    expect(promptRef.current).toBe("");
    pending.onChangeActivePendingUserInputCustomAnswer("multi", "my own", 6, 6);
    expect(promptRef.current).toBe("my own");
    pending.onAdvanceActivePendingUserInput();
    expect(calls).toEqual([
      { name: "respondToUserInput", input: { threadId: "t", requestId: "q-1", answers: { single: "single-0", multi: "my own" } } },
    ]);
    expect(pending.activePendingIsResponding()).toBe(true);
    dispose();
  });
});
