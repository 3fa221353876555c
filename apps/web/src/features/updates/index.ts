// Update news: the desktop app's own update, provider program updates, and version skew with a server, with the
// sidebar's update pills and the provider update prompt.

export {
  canCheckForUpdate,
  getDesktopUpdateButtonTooltip,
  getDesktopUpdateInstallConfirmationMessage,
  isDesktopUpdateButtonDisabled,
  resolveDesktopUpdateButtonAction,
  type DesktopUpdateButtonAction,
} from "./desktopUpdate.logic.ts";
export {
  buildVersionMismatchDismissalKey,
  resolveVersionMismatch,
  resolveServerConfigVersionMismatch,
  serverUpdateGuidance,
  resolveServerSelfUpdateCapability,
  type VersionMismatch,
} from "./versionSkew.logic.ts";
export { SidebarUpdatePills } from "./SidebarUpdatePills.tsx";
export {
  manualUpdateCopiedToast,
  manualUpdateCopyFailedToast,
  resolveServerUpdateAction,
  runServerSelfUpdate,
  serverSelfUpdateOutcomeOf,
  type ServerSelfUpdateOutcome,
  type UpdateToast,
} from "./serverUpdate.logic.ts";
export { createServerUpdateHandle, type ServerUpdateHandle } from "./createServerUpdateHandle.ts";
