// The finished chime's decisions without a view or an audio element: which threads just handed the turn back,
// how long to stay quiet after a sound, the gain for a volume, and which sound setting asks for the user's clip.
import {
  TURN_COMPLETION_CHIME_CUSTOM_SOUND_ID,
  type TurnCompletionChimeSound,
  type TurnCompletionCustomSound,
} from "@kavri/contracts";
import { CHIME_DURATION_MS } from "./chimeCatalog.ts";

export type ChimeThreadStatus = "approval" | "input" | "working" | "monitoring" | "failed" | "ready";

/**
 * How long a thread must stay handed back before it counts as finished: the Claude CLI ends a turn and opens the
 * next within a few hundred milliseconds when it moves straight on, and that is not done.
 */
export const TURN_SETTLE_MS = 1_500;
/** Keeps a very short sound from firing over itself in one burst. */
export const MIN_CHIME_COOLDOWN_MS = 350;

const AWAITING_USER: ReadonlySet<string> = new Set(["ready", "input", "approval"]);
const IN_FLIGHT: ReadonlySet<string> = new Set(["working", "monitoring"]);

export const isInFlightStatus = (status: string | undefined): boolean => status !== undefined && IN_FLIGHT.has(status);

export interface ChimeThreadEntry {
  readonly key: string;
  readonly status: ChimeThreadStatus;
}

/** The key a thread is tracked under: ids are unique only within one environment. */
export const chimeThreadKey = (environmentId: string, threadId: string): string => `${environmentId}/${threadId}`;

/**
 * Threads that went from in flight to awaiting the user. A thread seen for the first time is only recorded, so a
 * page load never chimes for threads that were already done; threads that vanish are no longer tracked.
 */
export function selectChimeTransitions(input: {
  readonly previousStatuses: ReadonlyMap<string, ChimeThreadStatus>;
  readonly current: ReadonlyArray<ChimeThreadEntry>;
}): { readonly completedKeys: ReadonlyArray<string>; readonly nextStatuses: Map<string, ChimeThreadStatus> } {
  const nextStatuses = new Map<string, ChimeThreadStatus>();
  const completedKeys: string[] = [];
  for (const { key, status } of input.current) {
    if (nextStatuses.has(key)) continue;
    nextStatuses.set(key, status);
    const previous = input.previousStatuses.get(key);
    if (previous !== undefined && IN_FLIGHT.has(previous) && AWAITING_USER.has(status)) completedKeys.push(key);
  }
  return { completedKeys, nextStatuses };
}

/** Quiet time after a sound: its own length within 350 ms..10 s; the longest built-in's when unknown. */
export function resolveChimeCooldownMs(durationMs: number | null | undefined): number {
  if (durationMs === null || durationMs === undefined || !Number.isFinite(durationMs) || durationMs <= 0) return CHIME_DURATION_MS;
  return Math.max(MIN_CHIME_COOLDOWN_MS, Math.min(CHIME_DURATION_MS, Math.round(durationMs)));
}

/** The element gain for a 0..100 volume; full when unknown. */
export function resolveChimeGain(volume: number | null | undefined): number {
  if (volume === null || volume === undefined || !Number.isFinite(volume)) return 1;
  return Math.min(1, Math.max(0, volume / 100));
}

/** A descriptor names a clip only with both its id and its content address; decoding defaults leave them empty. */
export const isUsableCustomReference = (sound: TurnCompletionChimeSound | null | undefined): sound is TurnCompletionChimeSound & {
  readonly custom: TurnCompletionCustomSound;
} => !!sound?.custom && sound.custom.id !== "" && sound.custom.sha256 !== "";

export const wantsCustomSound = (sound: TurnCompletionChimeSound): boolean =>
  sound.selection === TURN_COMPLETION_CHIME_CUSTOM_SOUND_ID && isUsableCustomReference(sound);

export const storedCustomSoundMatchesReference = (
  sound: TurnCompletionChimeSound,
  stored: { readonly id: string; readonly sha256: string } | null | undefined,
): boolean => isUsableCustomReference(sound) && !!stored && stored.id === sound.custom.id && stored.sha256 === sound.custom.sha256;

/**
 * A whole sound setting from a partial change. The settings patch fills omitted fields with their defaults, so a
 * bare selection would reset the clip descriptor and silently forget the user's upload.
 */
export function buildChimeSoundSetting(
  current: TurnCompletionChimeSound,
  partial: { readonly selection?: string; readonly custom?: TurnCompletionCustomSound | null },
): TurnCompletionChimeSound {
  return {
    selection: partial.selection ?? current.selection,
    custom: "custom" in partial ? (partial.custom ?? null) : current.custom,
  };
}
