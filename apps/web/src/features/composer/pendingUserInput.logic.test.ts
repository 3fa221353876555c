import { describe, expect, it } from "vitest";
import {
  buildPendingUserInputAnswers,
  countAnsweredPendingUserInputQuestions,
  derivePendingUserInputProgress,
  findFirstUnansweredPendingUserInputQuestionIndex,
  isAutoAdvanceStillValid,
  resolvePendingUserInputAnswer,
  setPendingUserInputCustomAnswer,
  shouldAdvanceOnOptionSelection,
  togglePendingUserInputOptionSelection,
  type UserInputQuestion,
} from "./pendingUserInput.logic.ts";

const question = (id: string, multiSelect?: unknown): UserInputQuestion =>
  ({ id, header: id, question: `${id}?`, options: [{ label: "A" }, { label: "B" }], ...(multiSelect === undefined ? {} : { multiSelect }) }) as unknown as UserInputQuestion;

describe("option picking", () => {
  it.each([
    ["missing", undefined],
    ["true", true],
    ["malformed", "false"],
  ])("a question with the flag %s accumulates labels and does not advance", (_name, flag) => {
    const q = question("q", flag);
    const first = togglePendingUserInputOptionSelection(q, undefined, "A");
    const second = togglePendingUserInputOptionSelection(q, first, "B");
    expect(second).toEqual({ customAnswer: "", selectedOptionLabels: ["A", "B"] });
    expect(resolvePendingUserInputAnswer(q, second)).toEqual(["A", "B"]);
    expect(shouldAdvanceOnOptionSelection(q)).toBe(false);
    expect(togglePendingUserInputOptionSelection(q, togglePendingUserInputOptionSelection(q, second, "A"), "B")).toEqual({ customAnswer: "" });
  });

  it("an explicit single-select keeps only the last pick, resolves to it and advances", () => {
    const q = question("q", false);
    const draft = togglePendingUserInputOptionSelection(q, togglePendingUserInputOptionSelection(q, undefined, "A"), "B");
    expect(draft).toEqual({ customAnswer: "", selectedOptionLabels: ["B"] });
    expect(resolvePendingUserInputAnswer(q, draft)).toBe("B");
    expect(shouldAdvanceOnOptionSelection(q)).toBe(true);
  });

  it("picking clears a custom answer", () => {
    const q = question("q");
    expect(togglePendingUserInputOptionSelection(q, { customAnswer: "mine" }, "A")).toEqual({ customAnswer: "", selectedOptionLabels: ["A"] });
  });

  it("labels are trimmed, deduplicated and non-text entries ignored", () => {
    const draft = { selectedOptionLabels: [" A ", "A", "", "  ", 3, "B"] } as never;
    expect(resolvePendingUserInputAnswer(question("q"), draft)).toEqual(["A", "B"]);
    expect(resolvePendingUserInputAnswer(question("q", false), draft)).toBe("A");
    expect(resolvePendingUserInputAnswer(question("q"), { selectedOptionLabels: "A" } as never)).toBeNull();
  });
});

describe("custom answers", () => {
  it("blank text keeps the labels, real text wins and clears them", () => {
    const q = question("q");
    const picked = { customAnswer: "", selectedOptionLabels: ["A"] };
    const blank = setPendingUserInputCustomAnswer(picked, "   ");
    expect(blank).toEqual({ customAnswer: "   ", selectedOptionLabels: ["A"] });
    expect(resolvePendingUserInputAnswer(q, blank)).toEqual(["A"]);
    const typed = setPendingUserInputCustomAnswer(picked, "  mine ");
    expect(typed).toEqual({ customAnswer: "  mine " });
    expect(resolvePendingUserInputAnswer(q, typed)).toBe("mine");
    expect(resolvePendingUserInputAnswer(q, { customAnswer: "x", selectedOptionLabels: ["A"] })).toBe("x");
  });
});

describe("progress over a request", () => {
  const questions = [question("q1", false), question("q2"), question("q3")];

  it("answers are null until every question has one", () => {
    const drafts = { q1: { selectedOptionLabels: ["A"] }, q2: { customAnswer: "free" } };
    expect(buildPendingUserInputAnswers(questions, drafts)).toBeNull();
    expect(countAnsweredPendingUserInputQuestions(questions, drafts)).toBe(2);
    expect(findFirstUnansweredPendingUserInputQuestionIndex(questions, drafts)).toBe(2);
    const all = { ...drafts, q3: { selectedOptionLabels: ["B"] } };
    expect(buildPendingUserInputAnswers(questions, all)).toEqual({ q1: "A", q2: "free", q3: ["B"] });
    expect(findFirstUnansweredPendingUserInputQuestionIndex(questions, all)).toBe(2);
    expect(buildPendingUserInputAnswers([], {})).toEqual({});
    expect(findFirstUnansweredPendingUserInputQuestionIndex([], {})).toBe(0);
    expect(findFirstUnansweredPendingUserInputQuestionIndex(questions, {})).toBe(0);
  });

  it("derives the panel's progress with the index clamped", () => {
    const drafts = { q1: { selectedOptionLabels: ["A"] }, q3: { customAnswer: "  ", selectedOptionLabels: [" B ", "B"] } };
    expect(derivePendingUserInputProgress(questions, drafts, 9)).toEqual({
      questionIndex: 2,
      activeQuestion: questions[2],
      activeDraft: drafts.q3,
      selectedOptionLabels: ["B"],
      customAnswer: "  ",
      resolvedAnswer: ["B"],
      usingCustomAnswer: false,
      answeredQuestionCount: 2,
      isLastQuestion: true,
      isComplete: false,
      canAdvance: true,
    });
    const empty = derivePendingUserInputProgress([], {}, 3);
    expect(empty).toMatchObject({ questionIndex: 0, activeQuestion: null, isLastQuestion: true, isComplete: true, canAdvance: false });
  });

  it("a deferred auto-advance fires only on the same single-select question", () => {
    expect(isAutoAdvanceStillValid(questions, 0, "q1")).toBe(true);
    expect(isAutoAdvanceStillValid(questions, 1, "q1")).toBe(false);
    expect(isAutoAdvanceStillValid(questions, 1, "q2")).toBe(false);
    expect(isAutoAdvanceStillValid([], 0, "q1")).toBe(false);
  });
});
