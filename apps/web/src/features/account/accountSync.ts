// What views read of account settings sync: its health and the account's machine directory, as the running
// sync session records them. Signed out, nothing is synced: the health reads as never synced without failures,
// and the directory is empty.
import type { Accessor } from "solid-js";
import { createExternalStore } from "../../lib/reactive.ts";
import {
  getAccountEnvironmentDirectory,
  subscribeAccountEnvironmentDirectory,
  type AccountEnvironmentDirectory,
} from "./accountDirectory.ts";
import { getAccountSyncHealthSnapshot, subscribeAccountSyncHealth, type AccountSyncHealth } from "./accountSyncHealth.ts";

export {
  describeAccountSyncHealth,
  EMPTY_ACCOUNT_SYNC_HEALTH,
  type AccountSyncHealth,
  type AccountSyncStage,
} from "./accountSyncHealth.ts";
export { EMPTY_ACCOUNT_ENVIRONMENT_DIRECTORY, type AccountEnvironmentDirectory } from "./accountDirectory.ts";

export const createAccountSyncHealth = (): Accessor<AccountSyncHealth> =>
  createExternalStore((notify) => subscribeAccountSyncHealth(notify), getAccountSyncHealthSnapshot);

export const createAccountEnvironmentDirectory = (): Accessor<AccountEnvironmentDirectory> =>
  createExternalStore((notify) => subscribeAccountEnvironmentDirectory(notify), getAccountEnvironmentDirectory);
