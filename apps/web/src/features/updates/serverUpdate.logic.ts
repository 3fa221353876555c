// The one server update flow behind every place that offers it: run the self-update, or copy the manual command,
// with at most one update per environment at a time, its stage labels and its toasts.
import { isAtomCommandInterrupted, squashAtomCommandFailure } from "@kavri/client-runtime";
import type { ServerSelfUpdateCapability } from "@kavri/contracts";
import { Exit } from "effect";
import { manualServerUpdateCommand } from "./versionSkew.logic.ts";

export type ServerUpdateStage = "downloading" | "waiting-for-idle" | "installing" | "resuming";

export interface ServerUpdateActionDescriptor {
  readonly label: string;
  readonly action: () => void;
}

export function resolveServerUpdateAction(input: {
  readonly environmentId: string | null;
  readonly selfUpdate: ServerSelfUpdateCapability | null;
  readonly targetVersion: string | null;
  readonly label?: string;
  readonly manualCommand?: (targetVersion: string) => string;
  readonly copyCommand: (command: string) => void;
  readonly runUpdate: (environmentId: string, targetVersion: string) => void;
}): ServerUpdateActionDescriptor | null {
  const { environmentId, targetVersion } = input;
  if (!environmentId || !targetVersion || input.selfUpdate === "desktop-managed") return null;
  if (input.selfUpdate === null) {
    const command = (input.manualCommand ?? manualServerUpdateCommand)(targetVersion);
    return { label: "Copy update command", action: () => input.copyCommand(command) };
  }
  return { label: input.label ?? "Update", action: () => input.runUpdate(environmentId, targetVersion) };
}

const STAGE_LABELS: Readonly<Record<ServerUpdateStage, string>> = {
  downloading: "Downloading…",
  "waiting-for-idle": "Waiting for coding sessions to finish…",
  // the launcher handoff takes under a second, so it reads as part of the download
  installing: "Downloading…",
  resuming: "Restarting…",
};

export const serverUpdateStageLabel = (stage: ServerUpdateStage): string => STAGE_LABELS[stage];

export interface UpdateToast {
  readonly type: "success" | "error";
  readonly title: string;
  readonly description: string;
}

export const manualUpdateCopiedToast = (command: string, serverLabel: string): UpdateToast => ({
  type: "success",
  title: "Update command copied",
  description: `Run \`${command}\` on ${serverLabel} to update it.`,
});

export const manualUpdateCopyFailedToast = (error: unknown): UpdateToast => ({
  type: "error",
  title: "Could not copy update command",
  description: error instanceof Error ? error.message : String(error),
});

/** What a server update command answered. */
export type ServerSelfUpdateOutcome =
  | { readonly kind: "success"; readonly version: string }
  | { readonly kind: "interrupted" }
  | { readonly kind: "failure"; readonly message: string | null };

const updating = new Set<string>();

/** Runs one environment's update unless one is already running there; toasts its end, never an interruption. */
export async function runServerSelfUpdate(input: {
  readonly updateServer: (environmentId: string, targetVersion: string) => Promise<ServerSelfUpdateOutcome>;
  readonly environmentId: string;
  readonly targetVersion: string;
  readonly serverLabel: string;
  readonly addToast: (toast: UpdateToast) => void;
}): Promise<void> {
  if (updating.has(input.environmentId)) return;
  updating.add(input.environmentId);
  try {
    const outcome = await input.updateServer(input.environmentId, input.targetVersion);
    if (outcome.kind === "interrupted") return;
    if (outcome.kind === "failure") {
      input.addToast({ type: "error", title: "Server update failed", description: outcome.message || "Server update failed." });
      return;
    }
    input.addToast({ type: "success", title: `${input.serverLabel} updated`, description: `Reconnected on kavricode@${outcome.version}.` });
  } catch (error) {
    input.addToast({ type: "error", title: "Server update failed", description: (error instanceof Error && error.message) || "Server update failed." });
  } finally {
    updating.delete(input.environmentId);
  }
}

export const isServerSelfUpdateRunning = (environmentId: string): boolean => updating.has(environmentId);

/** What the update command's settled result means to the flow above. */
export function serverSelfUpdateOutcomeOf(result: Exit.Exit<{ readonly targetVersion: string }, unknown>): ServerSelfUpdateOutcome {
  if (Exit.isSuccess(result)) return { kind: "success", version: result.value.targetVersion };
  if (isAtomCommandInterrupted(result)) return { kind: "interrupted" };
  const failure = squashAtomCommandFailure(result.cause);
  return { kind: "failure", message: failure instanceof Error ? failure.message : null };
}
