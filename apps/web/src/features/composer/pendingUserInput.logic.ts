// Draft answers to an agent's questions. Only a question explicitly marked single-select acts as one: a missing
// or malformed flag means multi-select, because guessing that way costs an extra click at worst, while the other
// way would auto-advance and send an answer the user never agreed to.

import type { UserInputQuestion } from "@kavri/contracts";

export type { UserInputQuestion };

export interface PendingUserInputDraftAnswer {
  readonly selectedOptionLabels?: readonly string[];
  readonly customAnswer?: string;
}

export type PendingUserInputDrafts = Readonly<Record<string, PendingUserInputDraftAnswer | undefined>>;
export type PendingUserInputAnswer = string | readonly string[];

export interface PendingUserInputProgress {
  readonly questionIndex: number;
  readonly activeQuestion: UserInputQuestion | null;
  readonly activeDraft: PendingUserInputDraftAnswer | undefined;
  readonly selectedOptionLabels: readonly string[];
  readonly customAnswer: string;
  readonly resolvedAnswer: PendingUserInputAnswer | null;
  readonly usingCustomAnswer: boolean;
  readonly answeredQuestionCount: number;
  readonly isLastQuestion: boolean;
  readonly isComplete: boolean;
  readonly canAdvance: boolean;
}

function isSingleSelect(question: UserInputQuestion): boolean {
  return (question as { multiSelect?: unknown }).multiSelect === false;
}

function normalizeCustomAnswer(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const trimmed = value.trim();
  return trimmed.length > 0 ? trimmed : null;
}

function normalizeLabels(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  const seen = new Set<string>();
  for (const entry of value) {
    if (typeof entry !== "string") continue;
    const trimmed = entry.trim();
    if (trimmed.length > 0) seen.add(trimmed);
  }
  return [...seen];
}

export function shouldAdvanceOnOptionSelection(question: UserInputQuestion): boolean {
  return isSingleSelect(question);
}

export function resolvePendingUserInputAnswer(
  question: UserInputQuestion,
  draft: PendingUserInputDraftAnswer | undefined,
): PendingUserInputAnswer | null {
  const custom = normalizeCustomAnswer(draft?.customAnswer);
  if (custom !== null) return custom;
  const labels = normalizeLabels(draft?.selectedOptionLabels);
  if (!isSingleSelect(question)) return labels.length > 0 ? labels : null;
  return labels[0] ?? null;
}

export function togglePendingUserInputOptionSelection(
  question: UserInputQuestion,
  draft: PendingUserInputDraftAnswer | undefined,
  label: string,
): PendingUserInputDraftAnswer {
  if (isSingleSelect(question)) return { customAnswer: "", selectedOptionLabels: [label] };
  const labels = normalizeLabels(draft?.selectedOptionLabels);
  const next = labels.includes(label) ? labels.filter((entry) => entry !== label) : [...labels, label];
  return next.length > 0 ? { customAnswer: "", selectedOptionLabels: next } : { customAnswer: "" };
}

export function setPendingUserInputCustomAnswer(
  draft: PendingUserInputDraftAnswer | undefined,
  text: string,
): PendingUserInputDraftAnswer {
  if (text.trim().length > 0) return { customAnswer: text };
  const labels = normalizeLabels(draft?.selectedOptionLabels);
  return labels.length > 0 ? { customAnswer: text, selectedOptionLabels: labels } : { customAnswer: text };
}

export function isAutoAdvanceStillValid(
  questions: readonly UserInputQuestion[],
  questionIndex: number,
  scheduledQuestionId: string,
): boolean {
  const question = questions[questionIndex];
  return question !== undefined && question.id === scheduledQuestionId && isSingleSelect(question);
}

export function buildPendingUserInputAnswers(
  questions: readonly UserInputQuestion[],
  drafts: PendingUserInputDrafts,
): Record<string, PendingUserInputAnswer> | null {
  const answers: Record<string, PendingUserInputAnswer> = {};
  for (const question of questions) {
    const answer = resolvePendingUserInputAnswer(question, drafts[question.id]);
    if (answer === null) return null;
    answers[question.id] = answer;
  }
  return answers;
}

export function countAnsweredPendingUserInputQuestions(
  questions: readonly UserInputQuestion[],
  drafts: PendingUserInputDrafts,
): number {
  return questions.filter((question) => resolvePendingUserInputAnswer(question, drafts[question.id]) !== null).length;
}

export function findFirstUnansweredPendingUserInputQuestionIndex(
  questions: readonly UserInputQuestion[],
  drafts: PendingUserInputDrafts,
): number {
  const index = questions.findIndex((question) => resolvePendingUserInputAnswer(question, drafts[question.id]) === null);
  return index >= 0 ? index : Math.max(questions.length - 1, 0);
}

export function derivePendingUserInputProgress(
  questions: readonly UserInputQuestion[],
  drafts: PendingUserInputDrafts,
  questionIndex: number,
): PendingUserInputProgress {
  const last = Math.max(questions.length - 1, 0);
  const index = Number.isFinite(questionIndex) ? Math.min(Math.max(Math.floor(questionIndex), 0), last) : 0;
  const activeQuestion = questions[index] ?? null;
  const activeDraft = activeQuestion === null ? undefined : drafts[activeQuestion.id];
  const resolvedAnswer = activeQuestion === null ? null : resolvePendingUserInputAnswer(activeQuestion, activeDraft);
  const customAnswer = typeof activeDraft?.customAnswer === "string" ? activeDraft.customAnswer : "";
  const answeredQuestionCount = countAnsweredPendingUserInputQuestions(questions, drafts);
  return {
    questionIndex: index,
    activeQuestion,
    activeDraft,
    selectedOptionLabels: normalizeLabels(activeDraft?.selectedOptionLabels),
    customAnswer,
    resolvedAnswer,
    usingCustomAnswer: customAnswer.trim().length > 0,
    answeredQuestionCount,
    isLastQuestion: questions.length === 0 || index === questions.length - 1,
    isComplete: answeredQuestionCount === questions.length,
    canAdvance: resolvedAnswer !== null,
  };
}
