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
  bindServerUpdateAction,
  manualUpdateCopiedToast,
  manualUpdateCopyFailedToast,
  resolveServerUpdateAction,
  runServerSelfUpdate,
  serverSelfUpdateOutcomeOf,
  type ServerSelfUpdateOutcome,
  type ServerUpdateServices,
  type UpdateToast,
} from "./serverUpdate.logic.ts";
export { createServerUpdateHandle, createServerUpdateState, type ServerUpdateHandle } from "./createServerUpdateHandle.ts";
export { createServerUpdateAction, ServerUpdateAction, ServerUpdateProgress } from "./ServerUpdateParts.tsx";
export { resolveActionableServerUpdate } from "./versionSkew.logic.ts";
