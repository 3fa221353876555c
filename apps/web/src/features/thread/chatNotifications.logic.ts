// Every notice the thread view raises, as one ordered list of plain records the toast stack shows.
import type { SupervisorConnectionState } from "@kavri/client-runtime";
import {
  connectionStatusTitle,
  isPairingRefused,
  PAIR_AGAIN_TEXT,
  pairingRefusedTitle,
  presentEnvironmentConnection,
} from "@kavri/client-runtime/connection/presentation";
import { qlixModelGuardCopy, type QlixModelGuard } from "../qlix/index.ts";
import {
  getProviderStatusBannerKey,
  providerStatusNotificationCopy,
  shouldShowProviderStatusBanner,
  type ProviderStatusLike,
} from "./providerStatusBanner.logic.ts";
import { resolveVersionMismatch as resolveVersionSkew, type VersionMismatch as SkewMismatch } from "../updates/index.ts";

export interface NotificationThreadRef {
  readonly environmentId: string;
  readonly threadId: string;
}

export type AppNotificationType = "info" | "warning" | "error" | "loading" | "success";

export interface AppNotificationAction {
  readonly id: string;
  readonly label: string;
  readonly disabled?: boolean;
  readonly onClick: () => void;
}

export interface AppNotification {
  readonly id: string;
  readonly type: AppNotificationType;
  readonly title: string;
  readonly description?: string;
  readonly sticky: boolean;
  /** Thread-scoped notices name their thread, so another thread's state never shows. */
  readonly threadRef: NotificationThreadRef | null;
  readonly actions: ReadonlyArray<AppNotificationAction>;
  /** An extra body behind a disclosure. */
  readonly expandableContent?: () => unknown;
  readonly expandableLabels?: { readonly expand?: string; readonly collapse?: string };
  readonly onDismiss?: () => void;
  readonly allowCopy?: boolean;
}

export type BackgroundLiveness = "working" | "monitoring";

export const resolveBackgroundLiveness = (
  isWorking: boolean,
  hasThread: boolean,
  liveness: BackgroundLiveness | null | undefined,
): BackgroundLiveness | null => (isWorking || !hasThread ? null : (liveness ?? null));

export const buildBackgroundLivenessNotification = (input: {
  readonly liveness: BackgroundLiveness | null;
  readonly liveAgentCount: number;
  readonly threadId: string | null;
  readonly threadRef: NotificationThreadRef | null;
  readonly isStopping: boolean;
  readonly onStop: () => void;
}): AppNotification | null => {
  if (input.liveness === null || input.threadId === null) return null;
  const title =
    input.liveness === "monitoring"
      ? "Monitoring in the background"
      : input.liveAgentCount > 0
        ? `${input.liveAgentCount} ${input.liveAgentCount === 1 ? "agent" : "agents"} working in the background`
        : "Background work running";
  return {
    id: `background-liveness:${input.threadId}`,
    type: "info",
    title,
    sticky: true,
    threadRef: input.threadRef,
    actions: [{ id: "stop", label: input.isStopping ? "Stopping..." : "Stop", disabled: input.isStopping, onClick: input.onStop }],
  };
};

export const buildThreadErrorNotification = (input: {
  readonly threadId: string | null;
  readonly threadRef: NotificationThreadRef | null;
  readonly error: string | null;
  readonly onDismiss: () => void;
}): AppNotification | null => {
  if (input.threadId === null || !input.error?.trim()) return null;
  return {
    id: `thread-error:${input.threadId}`,
    type: "error",
    title: "Thread error",
    description: input.error,
    sticky: true,
    threadRef: input.threadRef,
    actions: [],
    onDismiss: input.onDismiss,
    allowCopy: true,
  };
};

/** "{name} server" with several environments and a thread; just "server" otherwise. */
export const formatVersionMismatchServerLabel = (input: {
  readonly hasMultipleEnvironments: boolean;
  readonly environmentId: string | null;
  readonly environmentLabel: string | null;
  readonly configLabel: string | null;
}): string => {
  if (!input.hasMultipleEnvironments || input.environmentId === null) return "server";
  const name = input.environmentLabel || input.configLabel || input.environmentId;
  return `${name} server`;
};

/** The version pair of a server that is behind this interface. */
export type VersionMismatch = Pick<SkewMismatch, "clientVersion" | "serverVersion">;

/** The thread view offers a server update only for a server behind this interface; other skews raise no notice here. */
export const resolveVersionMismatch = (clientVersion: string | null, serverVersion: string | null): VersionMismatch | null => {
  const mismatch = resolveVersionSkew(clientVersion, serverVersion);
  return mismatch?.outdated === "server" ? { clientVersion: mismatch.clientVersion, serverVersion: mismatch.serverVersion } : null;
};

export const shouldShowVersionMismatchBanner = (input: {
  readonly hasMismatch: boolean;
  readonly dismissalKey: string | null;
  readonly dismissedKey: string | null;
  readonly persisted: boolean;
}): boolean => input.hasMismatch && input.dismissalKey !== null && input.dismissalKey !== input.dismissedKey && !input.persisted;

export type ConnectionPhase = "connecting" | "reconnecting" | "connected" | "error" | "disconnected" | string;

/** The thread's environment as the environment notice describes it: its presented phase, status and error; null while connected. */
export const describeUnavailableEnvironment = (
  state: SupervisorConnectionState,
  label: string,
): SystemNotificationsInput["unavailable"] => {
  const presented = presentEnvironmentConnection(state);
  if (presented.phase === "connected") return null;
  return { label, phase: presented.phase, statusTitle: connectionStatusTitle(presented.phase, presented.error), error: presented.error ?? null };
};

/** The toast of a send refused while the thread's environment is not connected: why, and what helps. */
export const unavailableSendToast = (unavailable: SystemNotificationsInput["unavailable"]): { readonly title: string; readonly description: string } => {
  const title = "Not connected: message not sent";
  if (unavailable !== null && isPairingRefused(unavailable)) return { title, description: `${pairingRefusedTitle(unavailable.label)}. ${PAIR_AGAIN_TEXT}` };
  if (unavailable !== null && unavailable.phase === "error") {
    const reason = unavailable.error ? ` ${unavailable.error.replace(/\.?$/, ".")}` : "";
    return { title, description: `The connection to ${unavailable.label || "the environment"} failed.${reason} Reconnect it from the thread's notice or in Settings → Connections.` };
  }
  return { title, description: "Reconnecting to the environment. Try again once it is connected." };
};

export interface SystemNotificationsInput {
  readonly environmentId: string | null;
  readonly threadRef: NotificationThreadRef | null;
  /** The unavailable environment of the open thread, or null while it is available. */
  readonly unavailable: { readonly label: string; readonly phase: ConnectionPhase; readonly statusTitle: string; readonly error: string | null } | null;
  readonly isReconnecting: boolean;
  readonly onReconnect: () => void;
  readonly onOpenConnections: () => void;
  readonly mismatch: VersionMismatch | null;
  readonly serverLabel: string;
  readonly updateState: "idle" | "running" | "failed";
  readonly showVersionNotice: boolean;
  readonly dismissalKey: string | null;
  readonly onDismissVersion: () => void;
  /** Runs the server's self-update or copies its manual command; null where neither is offered. */
  readonly updateAction?: { readonly label: string; readonly onClick: () => void } | null;
  /** The live progress line of a running or failed update, shown behind a disclosure. */
  readonly updateProgress?: () => unknown;
}

export const buildSystemNotifications = (input: SystemNotificationsInput): ReadonlyArray<AppNotification> => {
  const out: AppNotification[] = [];
  const running = input.updateState === "running";
  const phase = input.unavailable?.phase;
  const reconnecting = phase === "connecting" || phase === "reconnecting";
  // A reload during an update wipes the update state while the server restarts: fold both into one calm line.
  const reconnectingThroughSkew = input.updateState === "idle" && reconnecting && input.mismatch !== null;
  const unavailable = input.unavailable;
  if (unavailable && unavailable.label && !(running && reconnecting)) {
    if (reconnectingThroughSkew) {
      out.push({
        id: `environment-unavailable:${input.environmentId}`,
        type: "loading",
        title: phase === "connecting" ? `Connecting to ${unavailable.label}` : `Reconnecting to ${unavailable.label}`,
        description: "It may be finishing an update. One moment.",
        sticky: true,
        threadRef: null,
        actions: [],
      });
    } else if (isPairingRefused(unavailable)) {
      // Reconnecting cannot help a refused pairing: the notice says how to pair again instead.
      out.push({
        id: `environment-unavailable:${input.environmentId}`,
        type: "error",
        title: pairingRefusedTitle(unavailable.label),
        description: PAIR_AGAIN_TEXT,
        sticky: true,
        threadRef: null,
        actions: [{ id: "connections", label: "Connections", onClick: input.onOpenConnections }],
      });
    } else {
      out.push({
        id: `environment-unavailable:${input.environmentId}`,
        type: phase === "error" ? "error" : "warning",
        title: `${unavailable.label}: ${unavailable.statusTitle}`,
        description: unavailable.error || "Reconnect this environment before sending messages or running actions.",
        sticky: true,
        threadRef: null,
        actions: [
          {
            id: "reconnect",
            label: input.isReconnecting ? "Reconnecting..." : "Reconnect",
            disabled: input.isReconnecting,
            onClick: input.onReconnect,
          },
          { id: "connections", label: "Connections", onClick: input.onOpenConnections },
        ],
      });
    }
  }
  if (
    input.environmentId !== null &&
    !reconnectingThroughSkew &&
    (input.updateState !== "idle" || (input.showVersionNotice && input.mismatch !== null && input.dismissalKey !== null))
  ) {
    const failed = input.updateState === "failed";
    const notice: AppNotification = {
      id: `server-version:${input.environmentId}`,
      type: failed ? "error" : running ? "loading" : "info",
      title: running ? `Updating ${input.serverLabel}` : failed ? `Could not update ${input.serverLabel}` : "Server update available",
      ...(!running && !failed && input.mismatch
        ? { description: `${input.serverLabel} ${input.mismatch.serverVersion} to ${input.mismatch.clientVersion}` }
        : {}),
      sticky: true,
      threadRef: null,
      // a failed update can be tried again from the same notice
      actions:
        !running && input.mismatch && input.updateAction
          ? [{ id: "update", label: failed ? "Retry update" : input.updateAction.label, onClick: input.updateAction.onClick }]
          : [],
      ...((running || failed) && input.updateProgress
        ? { expandableContent: input.updateProgress, expandableLabels: { expand: "Show progress", collapse: "Hide progress" } }
        : {}),
      ...(!running && !failed && input.dismissalKey !== null ? { onDismiss: input.onDismissVersion } : {}),
    };
    out.push(notice);
  }
  return out;
};

/** The pool's model warning: stays until dismissed, and a dismissal silences only that account and state. */
export const buildQlixGuardNotification = (input: {
  readonly guard: QlixModelGuard | null;
  readonly threadRef: NotificationThreadRef | null;
  readonly dismissed: ReadonlySet<string>;
  readonly onDismiss: (id: string) => void;
}): AppNotification | null => {
  const guard = input.guard;
  if (guard === null || guard.readiness.state === "ok") return null;
  const id = `qlix-model-guard:${guard.readiness.account.id}:${guard.readiness.state}`;
  if (input.dismissed.has(id)) return null;
  const copy = qlixModelGuardCopy(guard.readiness);
  const alternative = guard.readiness.alternative;
  return {
    id,
    type: "warning",
    title: copy.title,
    description: copy.description,
    sticky: true,
    threadRef: input.threadRef,
    actions: alternative
      ? [
          {
            id: "switch",
            label: guard.switching ? "Switching..." : `Switch to ${alternative.label}`,
            disabled: guard.switching,
            onClick: guard.switchToAlternative,
          },
        ]
      : [],
    onDismiss: () => input.onDismiss(id),
  };
};

/**
 * The selected agent's provider is unauthenticated, unavailable or limited: a notice that opens the provider
 * settings; dismissing it remembers this situation's key, and a different problem shows again.
 */
export const buildProviderStatusNotification = (input: {
  readonly status: ProviderStatusLike | null;
  readonly dismissedKey: string | null;
  readonly onDismiss: (key: string) => void;
  readonly onOpenProviders: () => void;
}): AppNotification | null => {
  const status = input.status;
  const key = getProviderStatusBannerKey(status);
  if (status === null || key === null || !shouldShowProviderStatusBanner(status, input.dismissedKey)) return null;
  const copy = providerStatusNotificationCopy(status);
  return {
    id: `provider-status:${key}`,
    type: status.status === "warning" ? "warning" : "error",
    title: copy.title,
    description: copy.description,
    sticky: true,
    threadRef: null,
    actions: [{ id: "providers", label: "Providers", onClick: input.onOpenProviders }],
    onDismiss: () => input.onDismiss(key),
    allowCopy: true,
  };
};

/** The fixed order; the parked notice last so it never covers another. */
export const collectChatNotifications = (input: {
  readonly providerStatus: AppNotification | null;
  readonly threadError: AppNotification | null;
  readonly qlixGuard: AppNotification | null;
  readonly claudeCatalog: AppNotification | null;
  readonly system: ReadonlyArray<AppNotification>;
  readonly backgroundWork: AppNotification | null;
  readonly woke: AppNotification | null;
  readonly branchMismatch: AppNotification | null;
  readonly parked: AppNotification | null;
}): ReadonlyArray<AppNotification> =>
  [
    input.providerStatus,
    input.threadError,
    input.qlixGuard,
    input.claudeCatalog,
    ...input.system,
    input.backgroundWork,
    input.woke,
    input.branchMismatch,
    input.parked,
  ].filter((notice): notice is AppNotification => notice !== null);
