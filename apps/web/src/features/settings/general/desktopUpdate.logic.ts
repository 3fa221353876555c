// What the desktop's update state allows: which action the update button offers, whether a check can run, and the
// texts of its tooltip and install confirmation. Pure, so the About row and its tests share one reading.
import type { DesktopUpdateState } from "@kavri/contracts";

export type DesktopUpdateButtonAction = "download" | "install" | "none";

export function resolveDesktopUpdateButtonAction(state: DesktopUpdateState): DesktopUpdateButtonAction {
  if (state.downloadedVersion) return "install";
  if (state.status === "available") return "download";
  if (state.status === "error" && state.errorContext === "download" && state.availableVersion) return "download";
  return "none";
}

const NO_CHECK_STATUSES = new Set(["checking", "downloading", "downloaded", "disabled"]);

export const canCheckForUpdate = (state: DesktopUpdateState | null): boolean =>
  state !== null && state.enabled && !NO_CHECK_STATUSES.has(state.status);

export const isDesktopUpdateButtonDisabled = (state: DesktopUpdateState | null): boolean => state?.status === "downloading";

export function getDesktopUpdateButtonTooltip(state: DesktopUpdateState): string {
  const version = state.availableVersion ?? state.downloadedVersion ?? "";
  if (state.status === "available") return `Update ${version} ready to download`;
  if (state.status === "downloading") {
    return state.downloadPercent === null ? "Downloading update" : `Downloading update (${Math.floor(state.downloadPercent)}%)`;
  }
  if (state.status === "downloaded") return `Update ${state.downloadedVersion ?? version} downloaded. Click to restart and install.`;
  if (state.status === "error") {
    if (state.errorContext === "download" && state.availableVersion) return `Download failed for ${state.availableVersion}. Click to retry.`;
    if (state.errorContext === "install" && state.downloadedVersion) return `Install failed for ${state.downloadedVersion}. Click to retry.`;
    return state.message ?? "Update failed";
  }
  return "Up to date";
}

export function getDesktopUpdateInstallConfirmationMessage(state: DesktopUpdateState, platform: string): string {
  const lines = [
    `Install update ${state.downloadedVersion ?? state.availableVersion ?? ""} and restart KavriCode?`,
    "Any running tasks will be interrupted. Make sure you're ready before continuing.",
  ];
  if (/^win/i.test(platform)) {
    lines.push(
      "On Windows, KavriCode may remain closed for several minutes while the update installs, and no installer window may appear. KavriCode will reopen automatically when installation finishes.",
    );
  }
  return lines.join("\n\n");
}
