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

const STALE_AFTER_MS = 600_000;

/** Whether settings sync is healthy at `nowMs`, and a sentence saying how it stands. */
export function describeAccountSyncHealth(health: AccountSyncHealth, nowMs: number): { readonly ok: boolean; readonly summary: string } {
  if (health.lastFailure) return { ok: false, summary: `Settings sync failed: ${health.lastFailure.message}` };
  if (health.rejectedFields.length > 0) {
    return {
      ok: false,
      summary: `Some settings could not be applied on this device: ${health.rejectedFields.join(", ")}. It is probably running an older release.`,
    };
  }
  if (health.lastSyncedAtMs === null) return { ok: true, summary: "Settings sync has not run yet." };
  if (nowMs - health.lastSyncedAtMs > STALE_AFTER_MS) return { ok: false, summary: "Settings sync has not completed recently." };
  if (health.pendingMutations > 0) return { ok: true, summary: `Syncing ${health.pendingMutations} pending change(s).` };
  return { ok: true, summary: "Settings are up to date." };
}
