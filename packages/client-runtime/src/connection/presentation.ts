import type { SupervisorConnectionState } from "./supervisor.ts";

export type PresentedConnectionPhase = "available" | "offline" | "connecting" | "reconnecting" | "connected" | "error";

export interface PresentedEnvironmentConnection {
  readonly phase: PresentedConnectionPhase;
  readonly error: string | undefined;
  readonly traceId: string | undefined;
}

export const presentEnvironmentConnection = (state: SupervisorConnectionState): PresentedEnvironmentConnection => {
  const failure = { error: state.lastFailure?.detail, traceId: state.lastFailure?.traceId };
  const none = { error: undefined, traceId: undefined };
  switch (state.phase) {
    case "available":
    case "offline":
    case "connected":
      return { phase: state.phase, ...none };
    case "connecting":
      return {
        phase: state.attempt <= 1 && state.lastFailure === null ? "connecting" : "reconnecting",
        ...failure,
      };
    case "backoff":
      return { phase: "reconnecting", ...failure };
    case "blocked":
      return { phase: "error", ...failure };
  }
};

export const connectionStatusText = (phase: PresentedConnectionPhase, error?: string): string => {
  switch (phase) {
    case "available":
      return "Available";
    case "offline":
      return "Offline";
    case "connecting":
      return "Connecting...";
    case "reconnecting":
      return error ? `Failed to connect. Reconnecting... Reason: ${error}` : "Reconnecting...";
    case "connected":
      return "Connected";
    case "error":
      return error ? `Connection failed. Reason: ${error}` : "Connection failed";
  }
};

export const connectionStatusTitle = (phase: PresentedConnectionPhase, error?: string): string =>
  phase === "reconnecting" && error ? "Failed to connect. Reconnecting..." : connectionStatusText(phase);

/** The failure detail of a credential the environment refused: the pairing behind it was revoked or has expired. */
export const CREDENTIAL_REFUSED_DETAIL = "The environment credential is invalid.";

/** Whether the environment no longer accepts this device's credential: only a new pairing brings it back. */
export const isPairingRefused = (connection: { readonly phase: string; readonly error?: string | null | undefined }): boolean =>
  connection.phase === "error" && connection.error === CREDENTIAL_REFUSED_DETAIL;

/** The title every view gives an environment that refuses this device's pairing. */
export const pairingRefusedTitle = (label: string): string => `${label} no longer accepts this device`;

/** What a refused pairing means and how to pair again, as every view says it. */
export const PAIR_AGAIN_TEXT =
  "Its pairing was revoked or has expired, so reconnecting cannot help. To pair again, get a new pairing link from the server and add it under Settings → Connections → Add environment.";

export const connectionProjectionPhase = (
  state: Pick<SupervisorConnectionState, "phase">,
): "synchronizing" | "ready" | "disconnected" =>
  state.phase === "connecting" ? "synchronizing" : state.phase === "connected" ? "ready" : "disconnected";

// Kept here too for the modules that read it beside the presentation helpers.
export { safeErrorLogAttributes } from "./errorLog.ts";
