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

/** The services an offered server update runs on. */
export interface ServerUpdateServices {
  readonly updateServer: (environmentId: string, targetVersion: string) => Promise<ServerSelfUpdateOutcome>;
  readonly copyText: (text: string) => Promise<unknown>;
  readonly toast: (toast: UpdateToast) => void;
}

/** The offered action with its effects bound: the copy with its toasts, or the guarded self-update. */
export function bindServerUpdateAction(
  services: ServerUpdateServices,
  input: {
    readonly environmentId: string | null;
    readonly selfUpdate: ServerSelfUpdateCapability | null;
    readonly targetVersion: string | null;
    readonly serverLabel: () => string;
    readonly label?: string | undefined;
  },
): ServerUpdateActionDescriptor | null {
  return resolveServerUpdateAction({
    environmentId: input.environmentId,
    selfUpdate: input.selfUpdate,
    targetVersion: input.targetVersion,
    ...(input.label !== undefined ? { label: input.label } : {}),
    copyCommand: (command) => {
      const serverLabel = input.serverLabel();
      services.copyText(command).then(
        () => services.toast(manualUpdateCopiedToast(command, serverLabel)),
        (error: unknown) => services.toast(manualUpdateCopyFailedToast(error)),
      );
    },
    runUpdate: (environmentId, targetVersion) =>
      void runServerSelfUpdate({ updateServer: services.updateServer, environmentId, targetVersion, serverLabel: input.serverLabel(), addToast: services.toast }),
  });
}

export const isServerSelfUpdateRunning = (environmentId: string): boolean => updating.has(environmentId);

/** What the update command's settled result means to the flow above. */
export function serverSelfUpdateOutcomeOf(result: Exit.Exit<{ readonly targetVersion: string }, unknown>): ServerSelfUpdateOutcome {
  if (Exit.isSuccess(result)) return { kind: "success", version: result.value.targetVersion };
  if (isAtomCommandInterrupted(result)) return { kind: "interrupted" };
  const failure = squashAtomCommandFailure(result.cause);
  return { kind: "failure", message: failure instanceof Error ? failure.message : null };
}

// The update rows: a failure is a red row with a dot and a truncated message, a running update a row with a pulsing
// dot, and the desktop-managed note muted small text.
export const SERVER_UPDATE_FAILED_ROW_CLASS = "flex min-w-0 items-center gap-1.5 text-xs text-destructive";
export const SERVER_UPDATE_FAILED_DOT_CLASS = "size-1.5 shrink-0 rounded-full bg-destructive";
export const SERVER_UPDATE_FAILED_MESSAGE_CLASS = "min-w-0 truncate";
export const SERVER_UPDATE_RUNNING_ROW_CLASS = "flex min-w-0 items-center gap-1.5 text-xs text-muted-foreground";
export const SERVER_UPDATE_RUNNING_DOT_CLASS = "size-1.5 shrink-0 animate-pulse rounded-full bg-primary";
export const SERVER_UPDATE_DESKTOP_MANAGED_CLASS = "text-xs text-muted-foreground";
