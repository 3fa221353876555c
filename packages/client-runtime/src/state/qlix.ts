// The account pool's values and commands: one query or command per pool method of an environment. Queries poll at
// the pace their screens need; every command of an environment runs in one lane, so a burst of toggles sends the last.
import { WS_METHODS } from "@kavri/contracts";
import type {
  QlixActiveSnapshot,
  QlixCodexPool,
  QlixHistorySnapshot,
  QlixLinkStatus,
  QlixThreadAccountsSnapshot,
  QlixUsageSnapshot,
} from "@kavri/contracts";
import { createAtomCommandScheduler, type AtomCommandConcurrency } from "./commands.ts";
import { createEnvironmentRpcCommand, createEnvironmentRpcQueryAtomFamily, type EnvironmentStateRuntime } from "./environment.ts";
import type { EnvironmentTarget } from "./keys.ts";

const SECOND = 1_000;
const MINUTE = 60 * SECOND;
type Empty = Record<string, never>;

/** The diagnostic label of a pool value or command. */
export const qlixAtomLabel = (name: string): string => `environment-data:qlix:${name}`;

/** How each pool value is kept: stale after, polled every (none: never), kept after its last reader. */
export const QLIX_QUERY_TIMINGS = {
  usage: { staleTimeMs: 20 * SECOND, refreshIntervalMs: 45 * SECOND, idleTtlMs: 10 * MINUTE },
  active: { staleTimeMs: 2 * SECOND, refreshIntervalMs: 4 * SECOND, idleTtlMs: 10 * MINUTE },
  threadAccounts: { staleTimeMs: 2 * SECOND, refreshIntervalMs: 5 * SECOND, idleTtlMs: 10 * MINUTE },
  history: { staleTimeMs: 60 * SECOND, refreshIntervalMs: 120 * SECOND, idleTtlMs: 10 * MINUTE },
  presencePrefs: { staleTimeMs: 30 * SECOND, idleTtlMs: 10 * MINUTE },
  statusline: { staleTimeMs: 10 * SECOND, idleTtlMs: 0 },
  codexPool: { staleTimeMs: 15 * SECOND, refreshIntervalMs: 60 * SECOND, idleTtlMs: 5 * MINUTE },
  link: { staleTimeMs: 10 * SECOND, idleTtlMs: 0 },
} as const;

export const createQlixEnvironmentAtoms = (runtime: EnvironmentStateRuntime) => {
  const query = <I, A>(name: string, tag: string, timing: (typeof QLIX_QUERY_TIMINGS)[keyof typeof QLIX_QUERY_TIMINGS]) =>
    createEnvironmentRpcQueryAtomFamily<I, A>(runtime, { label: qlixAtomLabel(name), tag, ...timing });
  const scheduler = createAtomCommandScheduler();
  // One lane per environment for every pool command: only the newest waiting call runs.
  const lane: AtomCommandConcurrency<EnvironmentTarget<unknown>> = {
    mode: "latest",
    key: (target) => JSON.stringify(["qlix", target.environmentId]),
  };
  const command = <I, A>(name: string, tag: string) =>
    createEnvironmentRpcCommand<I, A>(runtime, {
      label: qlixAtomLabel(name),
      tag,
      scheduler,
      concurrency: lane as AtomCommandConcurrency<EnvironmentTarget<I>>,
    });
  const T = QLIX_QUERY_TIMINGS;
  const M = WS_METHODS;
  return {
    usage: query<Empty, QlixUsageSnapshot>("usage", M.qlixGetUsage, T.usage),
    active: query<Empty, QlixActiveSnapshot>("active", M.qlixGetActive, T.active),
    threadAccounts: query<Empty, QlixThreadAccountsSnapshot>("thread-accounts", M.qlixGetThreadAccounts, T.threadAccounts),
    history: query<{ readonly days: number }, QlixHistorySnapshot>("history", M.qlixGetHistory, T.history),
    presencePrefs: query<Empty, { readonly enabled: boolean }>("presence-prefs", M.qlixGetPresencePrefs, T.presencePrefs),
    statusline: query<Empty, QlixStatuslineStatusValue>("statusline", M.qlixGetStatusline, T.statusline),
    codexPool: query<Empty, QlixCodexPool>("codex-pool", M.qlixGetCodexPool, T.codexPool),
    link: query<Empty, QlixLinkStatus>("link", M.qlixGetLink, T.link),

    activateAccount: command<{ readonly accountId: string; readonly resetClaudeOverageCache?: boolean }, QlixUsageSnapshot>(
      "activate-account",
      M.qlixActivateAccount,
    ),
    renameAccount: command<{ readonly accountId: string; readonly label: string }, QlixUsageSnapshot>("rename-account", M.qlixRenameAccount),
    removeAccount: command<{ readonly accountId: string }, QlixUsageSnapshot>("remove-account", M.qlixRemoveAccount),
    setAutoswitch: command<{ readonly enabled: boolean }, QlixUsageSnapshot>("set-autoswitch", M.qlixSetAutoswitch),
    beginAccountLogin: command<Empty, { readonly url: string; readonly state: string }>("begin-account-login", M.qlixBeginAccountLogin),
    completeAccountLogin: command<{ readonly code: string; readonly label?: string }, QlixUsageSnapshot>(
      "complete-account-login",
      M.qlixCompleteAccountLogin,
    ),
    snapshotLocalAccount: command<{ readonly label?: string }, QlixUsageSnapshot>("snapshot-local-account", M.qlixSnapshotLocalAccount),
    usageToken: command<{ readonly rotate?: boolean }, { readonly usageToken: string | null; readonly baseUrl: string; readonly endpoint: string | null }>(
      "usage-token",
      M.qlixGetUsageToken,
    ),
    linkAccount: command<{ readonly token?: string; readonly oauthAccessToken?: string; readonly server?: string }, QlixLinkStatus>(
      "link",
      M.qlixLink,
    ),
    unlink: command<Empty, QlixLinkStatus>("unlink", M.qlixUnlink),
    beginOAuth: command<Empty, { readonly url: string; readonly state: string; readonly redirectUri: string }>("begin-oauth", M.qlixBeginOAuth),
    pollOAuth: command<
      { readonly state: string },
      { readonly status: "pending" | "ready" | "failed" | "unknown"; readonly accessToken?: string; readonly error?: string }
    >("poll-oauth", M.qlixPollOAuth),
    setPresencePrefs: command<{ readonly enabled: boolean }, { readonly enabled: boolean }>("set-presence-prefs", M.qlixSetPresencePrefs),
    installStatusline: command<Empty, QlixStatuslineStatusValue>("install-statusline", M.qlixInstallStatusline),
    removeStatusline: command<Empty, QlixStatuslineStatusValue>("remove-statusline", M.qlixRemoveStatusline),
    activateCodexAccount: command<{ readonly accountId: string }, QlixCodexPool>("activate-codex-account", M.qlixActivateCodexAccount),
    renameCodexAccount: command<{ readonly accountId: string; readonly label: string }, QlixCodexPool>(
      "rename-codex-account",
      M.qlixRenameCodexAccount,
    ),
    removeCodexAccount: command<{ readonly accountId: string }, QlixCodexPool>("remove-codex-account", M.qlixRemoveCodexAccount),
    setCodexAutoswitch: command<{ readonly enabled: boolean }, QlixCodexPool>("set-codex-autoswitch", M.qlixSetCodexAutoswitch),
    importCodexLogin: command<{ readonly label?: string }, QlixCodexPool>("import-codex-login", M.qlixImportCodexLogin),
    beginCodexLogin: command<{ readonly label?: string }, { readonly loginId: string; readonly url: string; readonly code: string }>(
      "begin-codex-login",
      M.qlixBeginCodexLogin,
    ),
    pollCodexLogin: command<
      { readonly loginId: string },
      { readonly status: "pending" | "ready" | "failed"; readonly slot?: number; readonly error?: string }
    >("poll-codex-login", M.qlixPollCodexLogin),
  };
};

export interface QlixStatuslineStatusValue {
  readonly linked: boolean;
  readonly installed: boolean;
  readonly wired: boolean;
  readonly replacesOther: boolean;
  readonly customized: boolean;
  readonly nodeAvailable: boolean;
}

export type QlixEnvironmentAtoms = ReturnType<typeof createQlixEnvironmentAtoms>;
