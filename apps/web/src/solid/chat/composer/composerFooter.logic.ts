// Footer texts of the composer.

export const RUNTIME_MODE_OPTIONS: ReadonlyArray<{ readonly value: string; readonly label: string }> = [
  { value: "approval-required", label: "Supervised" },
  { value: "auto-accept-edits", label: "Auto-accept edits" },
  { value: "auto", label: "Auto" },
  { value: "full-access", label: "Full access" },
];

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
