// The open approvals and question sets of the thread, the user's draft answers to them, and their submission.
import { Cause, Exit } from "effect";
import { createMemo, createSignal, untrack, type Accessor } from "solid-js";
import type { OrchestrationThreadActivity, ProviderApprovalDecision } from "@kavri/contracts";
import { isAtomCommandInterrupted, type AtomCommandResult } from "@kavri/client-runtime/state/commands";
import {
  derivePendingApprovals,
  derivePendingUserInputs,
  type PendingApproval,
  type PendingUserInput,
} from "../timeline/index.ts";
import {
  buildPendingUserInputAnswers,
  derivePendingUserInputProgress,
  type PendingUserInputAnswer,
  type PendingUserInputDrafts,
  type PendingUserInputProgress,
} from "../composer/index.ts";
import {
  addRespondingRequestId,
  APPROVAL_FAILED_MESSAGE,
  applyPendingUserInputCustomAnswer,
  applyPendingUserInputOptionSelection,
  previousPendingUserInputQuestionIndex,
  removeRespondingRequestId,
  resolvePendingUserInputAdvance,
  selectPendingUserInputDraftAnswers,
  selectPendingUserInputQuestionIndex,
  setPendingUserInputQuestionIndex,
  shouldRefocusPendingCustomAnswer,
  USER_INPUT_FAILED_MESSAGE,
  type AnswersByRequestId,
  type QuestionIndexByRequestId,
} from "./chatPending.logic.ts";
import { chatActionErrorMessage } from "./chatViewErrors.logic.ts";
import type { RunThreadCommand } from "./threadCommands.ts";
import type { SetThreadError } from "./createChatViewErrors.ts";

export interface PendingComposerHandle {
  readonly readSnapshot: () => { readonly value: string; readonly cursor: number; readonly expandedCursor: number } | null;
  readonly resetCursorState: (options?: { readonly cursor?: number; readonly prompt?: string; readonly detectTrigger?: boolean }) => void;
  readonly focusAt: (cursor: number) => void;
}

export interface MutableRef<T> {
  current: T;
}

/** Read through property access, so a props-like object with getters keeps every field reactive. */
export interface ChatPendingInput {
  readonly environmentId: string;
  readonly activeThread: { readonly id: string; readonly activities: ReadonlyArray<OrchestrationThreadActivity> } | null;
  readonly composer: PendingComposerHandle | null;
  readonly promptRef: MutableRef<string>;
  readonly setThreadError: SetThreadError;
}

export type PendingAnswers = Readonly<Record<string, PendingUserInputAnswer>>;

export interface ChatPendingApi {
  readonly pendingApprovals: Accessor<ReadonlyArray<PendingApproval>>;
  readonly pendingUserInputs: Accessor<ReadonlyArray<PendingUserInput>>;
  readonly activePendingApproval: Accessor<PendingApproval | null>;
  readonly activePendingUserInput: Accessor<PendingUserInput | null>;
  readonly activePendingDraftAnswers: Accessor<PendingUserInputDrafts>;
  readonly activePendingQuestionIndex: Accessor<number>;
  readonly activePendingProgress: Accessor<PendingUserInputProgress | null>;
  readonly activePendingResolvedAnswers: Accessor<PendingAnswers | null>;
  readonly activePendingIsResponding: Accessor<boolean>;
  readonly respondingRequestIds: Accessor<ReadonlyArray<string>>;
  readonly respondingUserInputRequestIds: Accessor<ReadonlyArray<string>>;
  readonly onRespondToApproval: (
    requestId: string,
    decision: ProviderApprovalDecision,
  ) => Promise<AtomCommandResult<unknown, unknown>> | undefined;
  readonly onRespondToUserInput: (requestId: string, answers: PendingAnswers) => Promise<AtomCommandResult<unknown, unknown>> | undefined;
  readonly setActivePendingUserInputQuestionIndex: (index: number) => void;
  readonly onSelectActivePendingUserInputOption: (questionId: string, label: string) => void;
  readonly onChangeActivePendingUserInputCustomAnswer: (
    questionId: string,
    value: string,
    nextCursor: number,
    expandedCursor: number,
    cursorAdjacentToMention?: boolean,
  ) => void;
  readonly onAdvanceActivePendingUserInput: () => void;
  readonly onPreviousActivePendingUserInputQuestion: () => void;
}

const EMPTY_ACTIVITIES: ReadonlyArray<OrchestrationThreadActivity> = [];

/** The error a failed command stands for, or null when it only was interrupted. */
export const commandFailureError = (result: AtomCommandResult<unknown, unknown>): { readonly error: unknown } | null => {
  if (Exit.isSuccess(result) || isAtomCommandInterrupted(result)) return null;
  return { error: Cause.squash(result.cause) };
};

/** Must run inside a reactive owner. */
export const createChatPending = (input: ChatPendingInput, run: RunThreadCommand): ChatPendingApi => {
  const [respondingApprovals, setRespondingApprovals] = createSignal<ReadonlyArray<string>>([]);
  const [respondingUserInputs, setRespondingUserInputs] = createSignal<ReadonlyArray<string>>([]);
  const [answers, setAnswers] = createSignal<AnswersByRequestId>({});
  const [indexes, setIndexes] = createSignal<QuestionIndexByRequestId>({});

  // Only the activity list is read: it keeps its identity while messages stream.
  const activities = createMemo(() => input.activeThread?.activities ?? EMPTY_ACTIVITIES);
  const threadId = createMemo(() => input.activeThread?.id ?? null);
  const pendingApprovals = createMemo(() => derivePendingApprovals(activities()));
  const pendingUserInputs = createMemo(() => derivePendingUserInputs(activities()));
  const activePendingApproval = createMemo(() => pendingApprovals()[0] ?? null);
  const activePendingUserInput = createMemo(() => pendingUserInputs()[0] ?? null);
  const activeRequestId = createMemo(() => activePendingUserInput()?.requestId ?? null);
  const activePendingDraftAnswers = createMemo(() => selectPendingUserInputDraftAnswers(answers(), activeRequestId()));
  const activePendingQuestionIndex = createMemo(() => selectPendingUserInputQuestionIndex(indexes(), activeRequestId()));
  const activePendingProgress = createMemo(() => {
    const active = activePendingUserInput();
    return active ? derivePendingUserInputProgress(active.questions, activePendingDraftAnswers(), activePendingQuestionIndex()) : null;
  });
  const activePendingResolvedAnswers = createMemo(() => {
    const active = activePendingUserInput();
    return active ? buildPendingUserInputAnswers(active.questions, activePendingDraftAnswers()) : null;
  });
  const activePendingIsResponding = createMemo(() => {
    const id = activeRequestId();
    return id !== null && respondingUserInputs().includes(id);
  });

  const submit = (
    requestId: string,
    setResponding: (update: (ids: ReadonlyArray<string>) => ReadonlyArray<string>) => void,
    send: (threadId: string) => Promise<AtomCommandResult<unknown, unknown>>,
    fallback: string,
  ) => {
    const id = untrack(threadId);
    if (id === null) return undefined;
    setResponding((ids) => addRespondingRequestId(ids, requestId));
    return send(id).then((result) => {
      const failure = commandFailureError(result);
      if (failure) input.setThreadError(id, chatActionErrorMessage(failure.error, fallback));
      setResponding((ids) => removeRespondingRequestId(ids, requestId));
      return result;
    });
  };

  const onRespondToApproval: ChatPendingApi["onRespondToApproval"] = (requestId, decision) =>
    submit(
      requestId,
      setRespondingApprovals,
      (id) => run("respondToApproval", input.environmentId, { threadId: id as never, requestId: requestId as never, decision }),
      APPROVAL_FAILED_MESSAGE,
    );

  const onRespondToUserInput: ChatPendingApi["onRespondToUserInput"] = (requestId, submitted) =>
    submit(
      requestId,
      setRespondingUserInputs,
      (id) =>
        run("respondToUserInput", input.environmentId, {
          threadId: id as never,
          requestId: requestId as never,
          answers: submitted as never,
        }),
      USER_INPUT_FAILED_MESSAGE,
    );

  const setActivePendingUserInputQuestionIndex = (index: number) => {
    const requestId = untrack(activeRequestId);
    if (requestId !== null) setIndexes((map) => setPendingUserInputQuestionIndex(map, requestId, index));
  };

  const onSelectActivePendingUserInputOption = (questionId: string, label: string) => {
    const active = untrack(activePendingUserInput);
    if (!active) return;
    setAnswers((map) =>
      applyPendingUserInputOptionSelection({
        answers: map,
        requestId: active.requestId,
        questions: active.questions,
        activeQuestion: untrack(activePendingProgress)?.activeQuestion ?? null,
        questionId,
        label,
      }),
    );
    input.promptRef.current = "";
    input.composer?.resetCursorState({ cursor: 0 });
  };

  const onChangeActivePendingUserInputCustomAnswer: ChatPendingApi["onChangeActivePendingUserInputCustomAnswer"] = (
    questionId,
    value,
    nextCursor,
    expandedCursor,
  ) => {
    const active = untrack(activePendingUserInput);
    if (!active) return;
    input.promptRef.current = value;
    setAnswers((map) => applyPendingUserInputCustomAnswer({ answers: map, requestId: active.requestId, questionId, value }));
    const composer = input.composer;
    if (composer && shouldRefocusPendingCustomAnswer({ snapshot: composer.readSnapshot(), value, nextCursor, expandedCursor })) {
      composer.focusAt(nextCursor);
    }
  };

  const onAdvanceActivePendingUserInput = () => {
    const active = untrack(activePendingUserInput);
    if (!active) return;
    const advance = resolvePendingUserInputAdvance({
      progress: untrack(activePendingProgress),
      resolvedAnswers: untrack(activePendingResolvedAnswers),
    });
    if (advance.kind === "submit") void onRespondToUserInput(active.requestId, advance.answers);
    else if (advance.kind === "move") setActivePendingUserInputQuestionIndex(advance.index);
  };

  const onPreviousActivePendingUserInputQuestion = () => {
    const progress = untrack(activePendingProgress);
    if (progress) setActivePendingUserInputQuestionIndex(previousPendingUserInputQuestionIndex(progress.questionIndex));
  };

  return {
    pendingApprovals,
    pendingUserInputs,
    activePendingApproval,
    activePendingUserInput,
    activePendingDraftAnswers,
    activePendingQuestionIndex,
    activePendingProgress,
    activePendingResolvedAnswers,
    activePendingIsResponding,
    respondingRequestIds: respondingApprovals,
    respondingUserInputRequestIds: respondingUserInputs,
    onRespondToApproval,
    onRespondToUserInput,
    setActivePendingUserInputQuestionIndex,
    onSelectActivePendingUserInputOption,
    onChangeActivePendingUserInputCustomAnswer,
    onAdvanceActivePendingUserInput,
    onPreviousActivePendingUserInputQuestion,
  };
};
