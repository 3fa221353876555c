// The account pool in the interface: its workspace and status bar, the accounts bus, and the rules its screens share.
export {
  createQlixWorkspace,
  createQlixWorkspaceValue,
  publishQlixWorkspace,
  QlixWorkspaceProvider,
  useQlixWorkspace,
  showQlixNotice,
  type QlixWorkspace,
  type QlixWorkspaceValue,
} from "./QlixWorkspace.tsx";
export { QlixAccountPanel, QlixAccountSurface } from "./QlixAccountPanel.tsx";
export { createQlixPoolActions, type QlixPoolActions } from "./QlixPoolActions.ts";
export { QlixHome } from "./QlixHome.tsx";
export { QlixStatusBar } from "./QlixStatusBar.tsx";
export { OPEN_QLIX_ACCOUNTS_EVENT, openQlixAccounts, onOpenQlixAccounts } from "./accountsBus.ts";
export * from "./threadAccount.logic.ts";
export * from "./settings.logic.ts";
export * from "./signIn.logic.ts";
export * from "./usageText.logic.ts";
export * from "./windows.logic.ts";
export { QlixThreadAccountPicker } from "./QlixThreadAccountPicker.tsx";
export { QlixThreadAccountControl } from "./QlixThreadAccountControl.tsx";
export * from "./readiness.logic.ts";
export { createQlixModelGuard } from "./createQlixModelGuard.ts";
export { QLIX_UNLINKED_REASON } from "./home.logic.ts";
