// What the desktop's update state allows: which action the update button offers, whether it shows, whether a check
// can run, the texts of its tooltip, install confirmation and action errors, and the warning about an Intel build
// under Rosetta. Pure, so the sidebar pill, the About row and their tests share one reading.
import type { DesktopUpdateActionResult, DesktopUpdateState } from "@kavri/contracts";

export type DesktopUpdateButtonAction = "download" | "install" | "none";

export function resolveDesktopUpdateButtonAction(state: DesktopUpdateState): DesktopUpdateButtonAction {
  if (state.downloadedVersion) return "install";
  if (state.status === "available") return "download";
  if (state.status === "error" && state.errorContext === "download" && state.availableVersion) return "download";
  return "none";
}

export const shouldShowDesktopUpdateButton = (state: DesktopUpdateState | null): boolean => {
  if (!state || !state.enabled) return false;
  return state.status === "downloading" || resolveDesktopUpdateButtonAction(state) !== "none";
};

const NO_CHECK_STATUSES = new Set(["checking", "downloading", "downloaded", "disabled"]);

export const canCheckForUpdate = (state: DesktopUpdateState | null): boolean =>
  state !== null && state.enabled && !NO_CHECK_STATUSES.has(state.status);

export const isDesktopUpdateButtonDisabled = (state: DesktopUpdateState | null): boolean => state?.status === "downloading";

export function getDesktopUpdateButtonTooltip(state: DesktopUpdateState): string {
  if (state.status === "available") return `Update ${state.availableVersion ?? "available"} ready to download`;
  if (state.status === "downloading") {
    return state.downloadPercent === null
      ? "Downloading update"
      : `Downloading update (${Math.floor(state.downloadPercent)}%)`;
  }
  if (state.status === "downloaded") return `Update ${state.downloadedVersion ?? state.availableVersion ?? "ready"} downloaded. Click to restart and install.`;
  if (state.status === "error") {
    if (state.errorContext === "download" && state.availableVersion) return `Download failed for ${state.availableVersion}. Click to retry.`;
    if (state.errorContext === "install" && state.downloadedVersion) return `Install failed for ${state.downloadedVersion}. Click to retry.`;
    return state.message || "Update failed";
  }
  return "Up to date";
}

export function getDesktopUpdateInstallConfirmationMessage(state: DesktopUpdateState, platform = ""): string {
  const version = state.downloadedVersion ?? state.availableVersion ?? "";
  const lines = [
    `Install update${version ? ` ${version}` : ""} and restart KavriCode?`,
    "Any running tasks will be interrupted. Make sure you're ready before continuing.",
  ];
  if (/^win/iu.test(platform)) {
    lines.push(
      "On Windows, KavriCode may remain closed for several minutes while the update installs, and no installer window may appear. KavriCode will reopen automatically when installation finishes.",
    );
  }
  return lines.join("\n\n");
}

/** The message of an accepted action that did not complete; nothing otherwise. */
export function getDesktopUpdateActionError(result: DesktopUpdateActionResult): string | null {
  if (!result.accepted || result.completed) return null;
  const message = result.state?.message;
  if (typeof message !== "string" || message.trim() === "") return null;
  return message.trim();
}

export const shouldToastDesktopUpdateActionResult = (result: DesktopUpdateActionResult): boolean => getDesktopUpdateActionError(result) !== null;

export const shouldShowArm64IntelBuildWarning = (state: DesktopUpdateState | null): boolean =>
  state?.hostArch === "arm64" && state.appArch === "x64";

export function getArm64IntelBuildWarningDescription(state: DesktopUpdateState | null): string {
  if (!state || !shouldShowArm64IntelBuildWarning(state)) return "This install is using the correct architecture.";
  const action = resolveDesktopUpdateButtonAction(state);
  const lead = "This Mac has Apple Silicon, but KavriCode is still running the Intel build under Rosetta.";
  if (action === "download") return `${lead} Download the available update to switch to the native Apple Silicon build.`;
  if (action === "install") return `${lead} Restart to install the downloaded Apple Silicon build.`;
  return `${lead} The next app update will replace it with the native Apple Silicon build.`;
}

export const DESKTOP_UPDATE_DOWNLOADED_TOAST = {
  type: "success",
  title: "Update downloaded",
  description: "Restart the app from the update button to install it.",
} as const;
