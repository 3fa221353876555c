// The answer button's label while a question request is pending.

export function formatPendingPrimaryActionLabel(input: {
  readonly compact: boolean;
  readonly isResponding: boolean;
  readonly isLastQuestion: boolean;
  readonly questionIndex: number;
}): string {
  if (input.isResponding) return "Submitting...";
  if (input.compact) return input.isLastQuestion ? "Submit" : "Next";
  if (!input.isLastQuestion) return "Next question";
  return input.questionIndex > 0 ? "Submit answers" : "Submit answer";
}
