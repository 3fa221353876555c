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

export const connectionProjectionPhase = (
  state: Pick<SupervisorConnectionState, "phase">,
): "synchronizing" | "ready" | "disconnected" =>
  state.phase === "connecting" ? "synchronizing" : state.phase === "connected" ? "ready" : "disconnected";

// Kept here too for the modules that read it beside the presentation helpers.
export { safeErrorLogAttributes } from "./errorLog.ts";
