// What views read of account settings sync: its health and the account's machine directory. Until the sync host
// runs, nothing is synced: the health reads as never synced without failures, and the directory is empty.
import type { Accessor } from "solid-js";

export type AccountSyncStage = "client-settings" | "server-settings" | "environments" | "transport";

export interface AccountSyncHealth {
  readonly lastSyncedAtMs: number | null;
  readonly lastFailure: { readonly stage: AccountSyncStage; readonly message: string; readonly atMs: number } | null;
  readonly rejectedFields: ReadonlyArray<string>;
  readonly pendingMutations: number;
  readonly history: ReadonlyArray<{ readonly sequence: number; readonly atMs: number; readonly kind: string }>;
}

export interface AccountEnvironmentDirectory {
  readonly schemaVersion: 1;
  readonly devices: Readonly<Record<string, unknown>>;
  readonly environments: Readonly<Record<string, unknown>>;
}

export const EMPTY_ACCOUNT_SYNC_HEALTH: AccountSyncHealth = {
  lastSyncedAtMs: null,
  lastFailure: null,
  rejectedFields: [],
  pendingMutations: 0,
  history: [],
};

export const EMPTY_ACCOUNT_ENVIRONMENT_DIRECTORY: AccountEnvironmentDirectory = { schemaVersion: 1, devices: {}, environments: {} };

export const createAccountSyncHealth = (): Accessor<AccountSyncHealth> => () => EMPTY_ACCOUNT_SYNC_HEALTH;

export const createAccountEnvironmentDirectory = (): Accessor<AccountEnvironmentDirectory> => () => EMPTY_ACCOUNT_ENVIRONMENT_DIRECTORY;
