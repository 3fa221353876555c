// The frame around the composer: the beam that glows while the turn is with the user, the confetti of a completed
// turn and the shake of a refused send.

// The container gives the beam its stacking context; the 16 px clip sits on the beam's own layer, so the stash badge
// on the composer's shoulder is not cut off with it.
export const COMPOSER_BEAM_CONTAINER_CLASS = "composer-beam relative isolate z-10 rounded-[16px]";
export const COMPOSER_BEAM_CLASS = "composer-beam pointer-events-none overflow-hidden rounded-[16px]";
export const COMPOSER_BEAM_LAYER_STYLE = { position: "absolute", inset: "0" } as const;
export const COMPOSER_BEAM_FILL_CLASS = "h-full w-full rounded-[22px]";
export const COMPOSER_HOST_CLASS = "chat-composer-glass-host relative z-10 w-full rounded-[22px]";
export const COMPOSER_ANCHOR_CLASS = "relative z-10";
export const COMPOSER_CONFETTI = { count: 160, spread: 2.6, scale: 1.6, origins: 5, padX: 160, padTop: 440, padBottom: 24 } as const;

/** How long a thread must stay handed back before its finished turn counts as settled. */
export const TURN_SETTLE_MS = 1_500;

export function composerBeamStrength(theme: "light" | "dark"): number {
  return theme === "dark" ? 0.8 : 0.55;
}

export function isAwaitingUserReply(input: {
  readonly isWorking: boolean;
  readonly hasPendingApproval: boolean;
  readonly hasPendingUserInput: boolean;
  readonly hasLatestTurn: boolean;
  readonly latestTurnSettled: boolean;
}): boolean {
  if (input.isWorking) return false;
  return input.hasPendingApproval || input.hasPendingUserInput || (input.hasLatestTurn && input.latestTurnSettled);
}

/**
 * One step of the confetti rule: a turn that was worked on and is handed back completed schedules a burst; a failed or
 * stopped turn also hands the composer back, but celebrating it would read as the interface not knowing what happened.
 * Working arms the burst only once a turn is seen in progress (the latest turn not completed): a checkpoint revert or
 * a send that was refused is working too, with the latest turn completed all along, and celebrating an earlier turn
 * again after a revert would cheer the loss of work.
 */
export function nextComposerConfettiStep(input: {
  readonly wasWorking: boolean;
  readonly isWorking: boolean;
  readonly awaitingUserReply: boolean;
  readonly latestTurnCompleted: boolean;
}): { readonly wasWorking: boolean; readonly scheduleBurst: boolean } {
  if (input.isWorking) return { wasWorking: input.wasWorking || !input.latestTurnCompleted, scheduleBurst: false };
  if (!input.wasWorking || !input.awaitingUserReply) return { wasWorking: input.wasWorking, scheduleBurst: false };
  if (!input.latestTurnCompleted) return { wasWorking: false, scheduleBurst: false };
  return { wasWorking: true, scheduleBurst: true };
}

/** Replays the sideways shake; the layout read in between restarts the animation. */
export function shakeComposerHost(host: HTMLElement | null | undefined): void {
  if (!host) return;
  host.classList.remove("t-shake");
  void host.offsetWidth;
  host.classList.add("t-shake");
}
