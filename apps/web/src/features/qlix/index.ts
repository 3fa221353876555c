// The account pool in the interface: its workspace and status bar, the accounts bus, and the rules its screens share.
export { createQlixWorkspace, QlixWorkspaceProvider, useQlixWorkspace, showQlixNotice, type QlixWorkspace, type QlixWorkspaceValue } from "./QlixWorkspace.tsx";
export { QlixStatusBar } from "./QlixStatusBar.tsx";
export { OPEN_QLIX_ACCOUNTS_EVENT, openQlixAccounts, onOpenQlixAccounts } from "./accountsBus.ts";
export * from "./threadAccount.logic.ts";
export * from "./settings.logic.ts";
export * from "./usageText.logic.ts";
export * from "./windows.logic.ts";
export { QlixThreadAccountPicker } from "./QlixThreadAccountPicker.tsx";
export { QlixThreadAccountControl } from "./QlixThreadAccountControl.tsx";
