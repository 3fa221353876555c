// The finished chime: one service, independent of any view, watches every thread of every connected environment
// and plays the chosen sound when one hands the turn back and stays handed back for the settle time. Statuses are
// tracked while the chime is off, so switching it on never replays what finished meanwhile.
import type { ClientSettings } from "@kavri/contracts";
import { createDepsReactions } from "../../lib/depsReactions.ts";
import { createSharedService } from "../../lib/sharedService.ts";
import { createChimeSoundResolver } from "./chimeResolver.ts";
import { playTurnCompletionChime, type PlayChimeOptions } from "./chimePlayback.ts";
import {
  isInFlightStatus,
  resolveChimeCooldownMs,
  selectChimeTransitions,
  TURN_SETTLE_MS,
  type ChimeThreadEntry,
  type ChimeThreadStatus,
} from "./chimeRules.logic.ts";

export type ChimeSettings = Pick<ClientSettings, "turnCompletionChimeEnabled" | "turnCompletionChimeSound" | "turnCompletionChimeVolume">;

export interface TurnCompletionChimeDependencies {
  readonly readSettings: () => ChimeSettings;
  readonly subscribeSettings: (listener: () => void) => () => void;
  /** Every thread of every environment as its key and sidebar status. */
  readonly readThreads: () => ReadonlyArray<ChimeThreadEntry>;
  readonly subscribeThreads: (listener: () => void) => () => void;
  /** Started for the service's life; answers its release. */
  readonly startSync?: () => () => void;
  readonly createResolver?: typeof createChimeSoundResolver;
  readonly play?: (options: PlayChimeOptions) => void;
  readonly now?: () => number;
  readonly setTimeout?: (run: () => void, ms: number) => unknown;
  readonly clearTimeout?: (handle: unknown) => void;
  readonly queue?: (run: () => void) => void;
}

/** Runs the watcher until the answered stop. */
export function runTurnCompletionChime(deps: TurnCompletionChimeDependencies): () => void {
  const now = deps.now ?? (() => Date.now());
  const setTimer = deps.setTimeout ?? ((run, ms) => globalThis.setTimeout(run, ms));
  const clearTimer = deps.clearTimeout ?? ((handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>));
  const play = deps.play ?? playTurnCompletionChime;
  let settings = deps.readSettings();
  const resolver = (deps.createResolver ?? createChimeSoundResolver)(settings.turnCompletionChimeSound);
  // a listener keeps the resolver active: the user's clip loaded and its URL held for the service's life
  const offResolver = resolver.subscribe(() => undefined);
  const stopSync = deps.startSync?.() ?? (() => undefined);
  let statuses = new Map<string, ChimeThreadStatus>();
  const pending = new Map<string, unknown>();
  let lastPlayedAt = 0;
  let threads = deps.readThreads();

  const fire = (key: string) => {
    pending.delete(key);
    // the resolver is read only here, so a sound change never resets the remembered statuses
    const sound = resolver.getResolved();
    if (!sound) return;
    const at = now();
    if (at - lastPlayedAt < resolveChimeCooldownMs(sound.durationMs)) return;
    lastPlayedAt = at;
    play({ sound, volume: settings.turnCompletionChimeVolume });
  };

  const pass = () => {
    const { completedKeys, nextStatuses } = selectChimeTransitions({ previousStatuses: statuses, current: threads });
    statuses = nextStatuses;
    for (const [key, timer] of [...pending]) {
      const status = nextStatuses.get(key);
      if (status !== undefined && !isInFlightStatus(status)) continue;
      clearTimer(timer);
      pending.delete(key);
    }
    if (!settings.turnCompletionChimeEnabled || completedKeys.length === 0) return;
    for (const key of completedKeys) {
      if (pending.has(key)) continue;
      pending.set(key, setTimer(() => fire(key), TURN_SETTLE_MS));
    }
  };

  const reactions = createDepsReactions([{ deps: () => [settings.turnCompletionChimeEnabled, threads], run: pass }], deps.queue);
  const offSettings = deps.subscribeSettings(() => {
    settings = deps.readSettings();
    resolver.setSound(settings.turnCompletionChimeSound);
    reactions.schedule();
  });
  const offThreads = deps.subscribeThreads(() => {
    threads = deps.readThreads();
    reactions.schedule();
  });
  settings = deps.readSettings();
  resolver.setSound(settings.turnCompletionChimeSound);
  threads = deps.readThreads();
  reactions.flush();

  return () => {
    offSettings();
    offThreads();
    reactions.dispose();
    for (const timer of pending.values()) clearTimer(timer);
    pending.clear();
    stopSync();
    offResolver();
  };
}

let pageDependencies: TurnCompletionChimeDependencies | null = null;
const shared = createSharedService(() => (pageDependencies ? runTurnCompletionChime(pageDependencies) : () => undefined));

/** Starts the page's watcher (one however many callers start it); answers this caller's release. */
export function startTurnCompletionChime(deps: TurnCompletionChimeDependencies): () => void {
  pageDependencies ??= deps;
  return shared();
}
