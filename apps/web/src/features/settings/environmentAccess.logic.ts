// Whether a settings page may change its environment now, and the sentence a disabled control shows when it may
// not: the page's environment is missing, not connected, or this session's credential does not allow the change.
import type { PresentedConnectionPhase } from "@kavri/client-runtime";
import type { ProviderOperateAccess } from "./providers/providerSettingsPage.logic.ts";

export interface SettingsEnvironmentState {
  /** The environment the page works against; null while there is none. */
  readonly environmentId: string | null;
  /** Its display label. */
  readonly label: string;
  readonly phase: PresentedConnectionPhase;
  /** What this session may do there (always granted on the desktop's own server). */
  readonly operate: ProviderOperateAccess;
}

/**
 * Null when a change of `what` (for example "keybindings") can be saved now; otherwise why not, as a sentence that
 * says what to do about it.
 */
export const settingsChangeBlockedReason = (state: SettingsEnvironmentState, what: string): string | null => {
  if (state.environmentId === null) return `Connect to an environment to change ${what}: they are saved on its server.`;
  if (state.phase === "connecting" || state.phase === "reconnecting") return `${state.label} is reconnecting. ${capitalized(what)} can be changed once it is back.`;
  if (state.phase !== "connected") return `${state.label} is not connected. Reconnect it in Settings → Connections to change ${what}.`;
  if (state.operate === "pending") return `Checking what this session may change on ${state.label}.`;
  if (state.operate === "denied") return `This session's credential does not allow changing ${what} on ${state.label}.`;
  return null;
};

const capitalized = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);
