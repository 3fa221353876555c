// Rules of the thread view's small parts: the sync pill and the scoreboard's live numbers.
import { Either, Schema } from "effect";
import type { KavriProjectFileScript } from "@kavri/contracts";
import { KavriProjectFileFromJson } from "@kavri/shared/lenientJson";
import { scoreboardCountUpDurationMs, scoreboardCountUpEasing } from "../timeline/index.ts";

export type ThreadSyncPhase = "loading" | "syncing";
export type ThreadLoadStatus = "empty" | "cached" | "synchronizing" | "live" | "deleted";

export const resolveThreadSyncPhase = (input: {
  readonly detailExists: boolean;
  readonly shellExists: boolean;
  readonly status: ThreadLoadStatus;
}): ThreadSyncPhase | null => {
  if (!input.shellExists) return null;
  if (input.status === "live" || input.status === "deleted") return null;
  return input.detailExists ? "syncing" : "loading";
};

export const threadSyncLabel = (phase: ThreadSyncPhase): string =>
  phase === "loading" ? "Loading messages..." : "Syncing messages...";

export const liveNumberDurationMs = scoreboardCountUpDurationMs;
export const liveNumberEase = scoreboardCountUpEasing;

/** Whether a change counts up from the shown value or snaps straight to the new one. */
export const liveNumberShouldAnimate = (shown: number, next: number, reducedMotion: boolean): boolean =>
  !reducedMotion && next > shown;

/** The value a count-up shows `elapsedMs` into its run. */
export const liveNumberFrameValue = (from: number, to: number, elapsedMs: number): number => {
  const duration = liveNumberDurationMs(from, to);
  if (elapsedMs >= duration) return to;
  return from + (to - from) * liveNumberEase(Math.max(0, elapsedMs) / duration);
};

export const terminalToggleTooltip = (available: boolean, shortcut: string | null): string =>
  available ? `Toggle terminal drawer${shortcut ? ` (${shortcut})` : ""}` : "Terminal drawer is unavailable";

export const rightPanelToggleTooltip = (available: boolean, shortcut: string | null): string =>
  available ? `Toggle right panel${shortcut ? ` (${shortcut})` : ""}` : "Right panel is unavailable";

export const rightPanelMaximizeLabel = (maximized: boolean): string => (maximized ? "Restore panel size" : "Maximize panel");

const EMPTY_PROJECT_FILE_SCRIPTS: ReadonlyArray<KavriProjectFileScript> = Object.freeze([]);
const decodeProjectFile = Schema.decodeUnknownEither(KavriProjectFileFromJson);

/** The scripts of a project's own file; a truncated, invalid or script-less file gives none. */
export const decodeProjectFileScripts = (
  file: { readonly contents: string; readonly truncated: boolean } | null,
): ReadonlyArray<KavriProjectFileScript> => {
  if (!file || file.truncated) return EMPTY_PROJECT_FILE_SCRIPTS;
  const decoded = decodeProjectFile(file.contents);
  return Either.isRight(decoded) ? (decoded.right.scripts ?? EMPTY_PROJECT_FILE_SCRIPTS) : EMPTY_PROJECT_FILE_SCRIPTS;
};
