// Draft answers and the question a user is on, per open question set; the open requests themselves come from the
// thread's activities.
import type { UserInputQuestion } from "@kavri/contracts";
import {
  togglePendingUserInputOptionSelection,
  setPendingUserInputCustomAnswer,
  type PendingUserInputDraftAnswer,
  type PendingUserInputDrafts,
  type PendingUserInputProgress,
  type PendingUserInputAnswer,
} from "../composer/index.ts";

export const APPROVAL_FAILED_MESSAGE = "Failed to submit approval decision.";
export const USER_INPUT_FAILED_MESSAGE = "Failed to submit user input.";

export type AnswersByRequestId = Readonly<Record<string, PendingUserInputDrafts>>;
export type QuestionIndexByRequestId = Readonly<Record<string, number>>;

export const EMPTY_PENDING_USER_INPUT_ANSWERS: PendingUserInputDrafts = Object.freeze({});

export const selectPendingUserInputDraftAnswers = (answers: AnswersByRequestId, requestId: string | null): PendingUserInputDrafts =>
  (requestId === null ? undefined : answers[requestId]) ?? EMPTY_PENDING_USER_INPUT_ANSWERS;

export const selectPendingUserInputQuestionIndex = (indexes: QuestionIndexByRequestId, requestId: string | null): number =>
  (requestId === null ? undefined : indexes[requestId]) ?? 0;

export const setPendingUserInputQuestionIndex = (
  indexes: QuestionIndexByRequestId,
  requestId: string,
  index: number,
): QuestionIndexByRequestId => (indexes[requestId] === index ? indexes : { ...indexes, [requestId]: index });

const withDraft = (
  answers: AnswersByRequestId,
  requestId: string,
  questionId: string,
  draft: PendingUserInputDraftAnswer,
): AnswersByRequestId => ({ ...answers, [requestId]: { ...answers[requestId], [questionId]: draft } });

/** The question is the progress's active one when it has that id, else the set's; an unknown id changes nothing. */
export const applyPendingUserInputOptionSelection = (input: {
  readonly answers: AnswersByRequestId;
  readonly requestId: string;
  readonly questions: ReadonlyArray<UserInputQuestion>;
  readonly activeQuestion: UserInputQuestion | null;
  readonly questionId: string;
  readonly label: string;
}): AnswersByRequestId => {
  const question =
    input.activeQuestion?.id === input.questionId
      ? input.activeQuestion
      : input.questions.find((candidate) => candidate.id === input.questionId);
  if (!question) return input.answers;
  const current = input.answers[input.requestId]?.[question.id];
  return withDraft(input.answers, input.requestId, question.id, togglePendingUserInputOptionSelection(question, current, input.label));
};

export const applyPendingUserInputCustomAnswer = (input: {
  readonly answers: AnswersByRequestId;
  readonly requestId: string;
  readonly questionId: string;
  readonly value: string;
}): AnswersByRequestId =>
  withDraft(
    input.answers,
    input.requestId,
    input.questionId,
    setPendingUserInputCustomAnswer(input.answers[input.requestId]?.[input.questionId], input.value),
  );

export const shouldRefocusPendingCustomAnswer = (input: {
  readonly snapshot: { readonly value: string; readonly cursor: number; readonly expandedCursor: number } | null;
  readonly value: string;
  readonly nextCursor: number;
  readonly expandedCursor: number;
}): boolean =>
  input.snapshot === null ||
  input.snapshot.value !== input.value ||
  input.snapshot.cursor !== input.nextCursor ||
  input.snapshot.expandedCursor !== input.expandedCursor;

export type PendingUserInputAdvance =
  | { readonly kind: "none" }
  | { readonly kind: "submit"; readonly answers: Readonly<Record<string, PendingUserInputAnswer>> }
  | { readonly kind: "move"; readonly index: number };

export const resolvePendingUserInputAdvance = (input: {
  readonly progress: PendingUserInputProgress | null;
  readonly resolvedAnswers: Readonly<Record<string, PendingUserInputAnswer>> | null;
}): PendingUserInputAdvance => {
  const progress = input.progress;
  if (!progress) return { kind: "none" };
  if (progress.isLastQuestion) return input.resolvedAnswers ? { kind: "submit", answers: input.resolvedAnswers } : { kind: "none" };
  return { kind: "move", index: progress.questionIndex + 1 };
};

export const previousPendingUserInputQuestionIndex = (index: number): number => Math.max(0, index - 1);

export const addRespondingRequestId = (ids: ReadonlyArray<string>, id: string): ReadonlyArray<string> =>
  ids.includes(id) ? ids : [...ids, id];

export const removeRespondingRequestId = (ids: ReadonlyArray<string>, id: string): ReadonlyArray<string> =>
  ids.includes(id) ? ids.filter((candidate) => candidate !== id) : ids;
