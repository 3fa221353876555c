import type { OrbState } from "./orbEngine.ts";

/** The orb and label of the turn phase the provider writes into the `turn.phase` activity. */
export function describeTurnPhase(phase: string | undefined): { orbState: OrbState; fallbackLabel: string; colorClass: string } {
  switch (phase) {
    case "thinking":
      return { orbState: "solving", fallbackLabel: "Thinking…", colorClass: "text-muted-foreground" };
    case "responding":
      return { orbState: "composing", fallbackLabel: "Responding…", colorClass: "text-muted-foreground" };
    case "tool":
      return { orbState: "working", fallbackLabel: "Working…", colorClass: "text-muted-foreground" };
    case "requesting":
    case "retrying":
      return { orbState: "connecting", fallbackLabel: phase === "retrying" ? "Retrying…" : "Connecting…", colorClass: "text-muted-foreground" };
    case "compacting":
      return { orbState: "weaving", fallbackLabel: "Compacting…", colorClass: "text-muted-foreground" };
    case "stalled":
      return { orbState: "breathing", fallbackLabel: "Waiting…", colorClass: "text-warning" };
    default:
      return { orbState: "working", fallbackLabel: "Working…", colorClass: "text-muted-foreground" };
  }
}
