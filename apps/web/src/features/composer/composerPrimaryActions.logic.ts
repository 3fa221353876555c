// Which primary action the composer offers (answer controls, Stop or Force stop, Send), Send's accessible label, and
// when Stop turns into Force stop.

/** How long a turn may keep running after Stop before the button offers to end the provider session. */
export const FORCE_STOP_AFTER_MS = 8_000;

export type ComposerPrimaryActionKind = "pending" | "stop" | "send";

export function chooseComposerPrimaryAction(input: {
  readonly hasPendingAction: boolean;
  readonly isRunning: boolean;
  readonly isConnecting: boolean;
}): ComposerPrimaryActionKind {
  if (input.hasPendingAction) return "pending";
  if (input.isRunning || input.isConnecting) return "stop";
  return "send";
}

/** Why the environment-side flag is set; the composer folds the three causes into one disabled state. */
export type ComposerUnavailableCause = "environment" | "no-provider" | "project-required" | null;

export function resolveComposerUnavailableCause(input: {
  readonly environmentUnavailable: boolean;
  readonly providerAvailable: boolean;
  readonly projectSelectionRequired: boolean;
}): ComposerUnavailableCause {
  if (input.environmentUnavailable) return "environment";
  if (input.projectSelectionRequired) return "project-required";
  if (!input.providerAvailable) return "no-provider";
  return null;
}

const UNAVAILABLE_LABELS: Readonly<Record<Exclude<ComposerUnavailableCause, null>, string>> = {
  environment: "Environment disconnected",
  "project-required": "Choose a project to start",
  "no-provider": "No provider available",
};

/** Send's accessible label, first match; the unavailable state is worded by its real cause. */
export function composerSendLabel(input: {
  readonly unavailableCause: ComposerUnavailableCause;
  readonly sendDisabledReason: string | null;
  readonly isConnecting: boolean;
  readonly isPreparingWorktree: boolean;
  readonly isSendBusy: boolean;
}): string {
  if (input.unavailableCause !== null) return UNAVAILABLE_LABELS[input.unavailableCause];
  if (input.sendDisabledReason) return input.sendDisabledReason;
  if (input.isConnecting) return "Connecting";
  if (input.isPreparingWorktree) return "Preparing worktree";
  if (input.isSendBusy) return "Sending";
  return "Send message";
}

/** Milliseconds until Force stop is offered for a Stop pressed at `stoppedAt`; 0 once that time has passed. */
export function forceStopDelay(stoppedAt: number, now: number): number {
  return Math.max(0, stoppedAt + FORCE_STOP_AFTER_MS - now);
}

/** The answer button waits for every answer on the last question, else for the shown one. */
export function isPendingAnswerDisabled(input: {
  readonly environmentUnavailable: boolean;
  readonly isResponding: boolean;
  readonly isLastQuestion: boolean;
  readonly isComplete: boolean;
  readonly canAdvance: boolean;
}): boolean {
  if (input.environmentUnavailable || input.isResponding) return true;
  return input.isLastQuestion ? !input.isComplete : !input.canAdvance;
}
