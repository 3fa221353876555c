// The optional account: sign-in through the device flow, the session the sidebar shows, and the health of
// settings sync. A build without an account service leaves every action inert.

export { useSidebarAccount, type SidebarAccountBridge } from "./accountView.tsx";
export {
  createAccountEnvironmentDirectory,
  createAccountSyncHealth,
  describeAccountSyncHealth,
  type AccountEnvironmentDirectory,
  type AccountSyncHealth,
} from "./accountSync.ts";
export { pageAccountStore } from "./accountView.tsx";
export { getKavriAccountUrl } from "./accountAuth.ts";
export { AccountSyncHost } from "./accountSyncHost.ts";
export { removeAccountDirectoryEntries, renameAccountDirectoryEntry } from "./accountDirectory.ts";
export type { AccountSyncEvent, AccountSyncStage } from "./accountSyncHealth.ts";
export { createAccountApiKeyClient, createAccountAuth, type AccountApiKey } from "./accountAuth.ts";
