// The health of account settings sync, as the sync host records it and the views read it: when sync last
// completed, the last failure and its stage, the client-settings fields this build refused, the changes still
// waiting to reach the account, and the latest events. Reset whenever a sync session stops.
import { createPlainStore } from "../../lib/plainStore.ts";

export type AccountSyncStage = "client-settings" | "server-settings" | "environments" | "transport";

export type AccountSyncEvent = { readonly sequence: number; readonly atMs: number } & (
  | { readonly kind: "success"; readonly pendingMutations: number }
  | { readonly kind: "failure"; readonly stage: AccountSyncStage; readonly message: string }
  | { readonly kind: "pending"; readonly pendingMutations: number }
  | { readonly kind: "rejected-fields"; readonly rejectedFields: ReadonlyArray<string> }
);

export interface AccountSyncHealth {
  readonly lastSyncedAtMs: number | null;
  readonly lastFailure: { readonly stage: AccountSyncStage; readonly message: string; readonly atMs: number } | null;
  readonly rejectedFields: ReadonlyArray<string>;
  readonly pendingMutations: number;
  /** Newest first. */
  readonly history: ReadonlyArray<AccountSyncEvent>;
}

export const EMPTY_ACCOUNT_SYNC_HEALTH: AccountSyncHealth = {
  lastSyncedAtMs: null,
  lastFailure: null,
  rejectedFields: [],
  pendingMutations: 0,
  history: [],
};

export const ACCOUNT_SYNC_STALE_AFTER_MS = 600_000;
const HISTORY_LIMIT = 50;

const store = createPlainStore<{ readonly health: AccountSyncHealth; readonly nextSequence: number }>({
  health: EMPTY_ACCOUNT_SYNC_HEALTH,
  nextSequence: 1,
});

type EventBody = AccountSyncEvent extends infer E ? (E extends AccountSyncEvent ? Omit<E, "sequence" | "atMs"> : never) : never;

const record = (change: (health: AccountSyncHealth, atMs: number) => AccountSyncHealth, event: EventBody) => {
  const atMs = Date.now();
  store.set(({ health, nextSequence }) => {
    const changed = change(health, atMs);
    const entry = { ...event, sequence: nextSequence, atMs } as AccountSyncEvent;
    return {
      health: { ...changed, history: [entry, ...changed.history].slice(0, HISTORY_LIMIT) },
      nextSequence: nextSequence + 1,
    };
  });
};

const errorMessage = (error: unknown): string =>
  error instanceof Error ? error.message : typeof error === "string" ? error : String(error);

export const recordSyncSuccess = (pendingMutations: number) =>
  record((health, atMs) => ({ ...health, lastSyncedAtMs: atMs, lastFailure: null, pendingMutations }), {
    kind: "success",
    pendingMutations,
  });

/** Records the count only when it changed. */
export const recordSyncPending = (pendingMutations: number) => {
  if (store.getState().health.pendingMutations === pendingMutations) return;
  record((health) => ({ ...health, pendingMutations }), { kind: "pending", pendingMutations });
};

export const recordSyncFailure = (stage: AccountSyncStage, error: unknown) => {
  const message = errorMessage(error);
  console.warn(`KavriCode settings sync failed during ${stage}.`, error);
  record((health, atMs) => ({ ...health, lastFailure: { stage, message, atMs } }), { kind: "failure", stage, message });
};

/** The client-settings fields a pulled document carried and this build refused; the same list again is ignored. */
export const reportSyncedClientSettings = (result: { readonly rejectedFields: ReadonlyArray<string> }) => {
  const current = store.getState().health.rejectedFields;
  const next = [...result.rejectedFields];
  if (current.length === next.length && current.every((field, i) => field === next[i])) return;
  if (next.length > 0) console.warn(`KavriCode could not apply synchronized settings: ${next.join(", ")}.`);
  record((health) => ({ ...health, rejectedFields: next }), { kind: "rejected-fields", rejectedFields: next });
};

export const resetAccountSyncHealth = () => store.set(() => ({ health: EMPTY_ACCOUNT_SYNC_HEALTH, nextSequence: 1 }));

export const getAccountSyncHealthSnapshot = (): AccountSyncHealth => store.getState().health;

export const subscribeAccountSyncHealth = (listener: (health: AccountSyncHealth) => void): (() => void) =>
  store.subscribe((state, previous) => {
    if (state.health !== previous.health) listener(state.health);
  });

/** Whether settings sync is healthy at `nowMs`, and a sentence saying how it stands. */
export function describeAccountSyncHealth(
  health: AccountSyncHealth,
  nowMs: number,
): { readonly ok: boolean; readonly summary: string } {
  if (health.lastFailure) return { ok: false, summary: `Settings sync failed: ${health.lastFailure.message}` };
  if (health.rejectedFields.length > 0) {
    return {
      ok: false,
      summary: `Some settings could not be applied on this device: ${health.rejectedFields.join(", ")}. It is probably running an older release.`,
    };
  }
  if (health.lastSyncedAtMs === null) return { ok: true, summary: "Settings sync has not run yet." };
  if (nowMs - health.lastSyncedAtMs > ACCOUNT_SYNC_STALE_AFTER_MS)
    return { ok: false, summary: "Settings sync has not completed recently." };
  if (health.pendingMutations > 0) return { ok: true, summary: `Syncing ${health.pendingMutations} pending change(s).` };
  return { ok: true, summary: "Settings are up to date." };
}
