// The sidebar's update pills without a view: the desktop pill's label, and the provider pill's sequence of
// notices (one at a time, the leaving one finishing its slide before the next comes in, dismissals remembered).
import type { DesktopUpdateState } from "@kavri/contracts";
import { resolveDesktopUpdateButtonAction } from "./desktopUpdate.logic.ts";
import type { ProviderUpdateSidebarPillView } from "./providerUpdates.logic.ts";

export function desktopUpdatePillLabel(state: DesktopUpdateState | null): string {
  if (state && resolveDesktopUpdateButtonAction(state) === "install") return "Restart to update";
  if (state?.status === "downloading") {
    return state.downloadPercent === null ? "Downloading…" : `Downloading (${Math.floor(state.downloadPercent)}%)`;
  }
  return "Update available";
}

export interface ReleaseNotesSection {
  readonly heading: string;
  readonly items: readonly string[];
}

/** The nightly channel's notes as the pill's tooltip lists them (the shell sends the newest first); null elsewhere. */
export function desktopReleaseNotesSections(state: DesktopUpdateState | null): readonly ReleaseNotesSection[] | null {
  if (!state || state.channel !== "nightly" || state.releaseNotes.length === 0) return null;
  return state.releaseNotes.map((note, index) => ({ heading: index === 0 ? "What's changed" : `Changes in ${note.version}`, items: note.items }));
}

export interface ProviderPillState {
  readonly rendered: ProviderUpdateSidebarPillView | null;
  readonly pending: ProviderUpdateSidebarPillView | null;
  /** The key of the pill sliding out, if one is. */
  readonly leavingKey: string | null;
  readonly dismissOnLeave: boolean;
  readonly dismissedKeys: ReadonlySet<string>;
}

export const INITIAL_PROVIDER_PILL_STATE: ProviderPillState = {
  rendered: null,
  pending: null,
  leavingKey: null,
  dismissOnLeave: false,
  dismissedKeys: new Set(),
};

const leave = (state: ProviderPillState, follower: ProviderUpdateSidebarPillView | null, dismiss: boolean): ProviderPillState => {
  if (!state.rendered || state.leavingKey === state.rendered.key) return state;
  return { ...state, pending: follower, leavingKey: state.rendered.key, dismissOnLeave: dismiss };
};

/** Applies the current notice; nothing moves while a pill is leaving. */
export function advanceProviderPill(state: ProviderPillState, current: ProviderUpdateSidebarPillView | null): ProviderPillState {
  if (state.leavingKey !== null) return state;
  if (!state.rendered) return current ? { ...state, rendered: current } : state;
  if (!current) return leave(state, null, false);
  if (current.key !== state.rendered.key) return leave(state, current, false);
  return current === state.rendered ? state : { ...state, rendered: current };
}

/** The user's dismiss, or a success's countdown running out: the pill leaves and its key stays dismissed. */
export const dismissProviderPill = (state: ProviderPillState): ProviderPillState => leave(state, null, true);

/** The leaving pill's own transition ended: the follower (if any) comes in. */
export function finishProviderPillLeave(state: ProviderPillState): ProviderPillState {
  if (state.leavingKey === null) return state;
  const dismissedKeys = state.dismissOnLeave ? new Set([...state.dismissedKeys, state.leavingKey]) : state.dismissedKeys;
  return { rendered: state.pending, pending: null, leavingKey: null, dismissOnLeave: false, dismissedKeys };
}
