import { Schema } from "effect";
import { TrimmedNonEmptyString } from "./baseSchemas.ts";
import { lazyValue } from "./lazyValue.ts";

const text = Schema.String;
const trimmed = TrimmedNonEmptyString;
const num = Schema.Number;
const nullable = Schema.NullOr;
/** A key that older pool services leave out and that then reads as null. */
const nullWhenAbsent = <S extends Schema.Schema.AnyNoContext>(schema: S) =>
  Schema.optionalWith(Schema.NullOr(schema), { default: () => null });

const snapshot = <S extends "ready" | "unavailable">(status: S) => ({
  version: Schema.Literal(1),
  status: Schema.Literal(status),
});

// ---------------------------------------------------------------------------------------------
// Usage windows

export const QlixUsagePace = lazyValue(() => Schema.Literal("none", "under", "over", "high"));
export type QlixUsagePace = typeof QlixUsagePace.Type;
export const QlixUsageWindow = lazyValue(() => Schema.Struct({
  utilization: num,
  resetsAt: nullable(text),
  expected: nullable(num),
  paceDelta: nullable(num),
  pace: nullable(QlixUsagePace),
  model: nullable(text),
}));
export type QlixUsageWindow = typeof QlixUsageWindow.Type;
export const QlixUsageWindows = lazyValue(() => Schema.Struct({
  fiveHour: nullable(QlixUsageWindow),
  sevenDay: nullable(QlixUsageWindow),
  weeklyScoped: nullable(QlixUsageWindow),
}));
export const QlixCodexWindows = lazyValue(() => Schema.Struct({
  fiveHour: nullable(QlixUsageWindow),
  weekly: nullable(QlixUsageWindow),
}));

// ---------------------------------------------------------------------------------------------
// Usage snapshot

export const QlixAccount = lazyValue(() => Schema.Struct({
  id: trimmed,
  label: trimmed,
  plan: nullable(text),
  active: Schema.Boolean,
  status: text,
  error: nullable(text),
  fetchedAt: nullable(text),
  windows: QlixUsageWindows,
}));
export type QlixAccount = typeof QlixAccount.Type;

export const QlixUnavailableReason = lazyValue(() => Schema.Literal("state-missing", "state-invalid", "token-missing"));
export type QlixUnavailableReason = typeof QlixUnavailableReason.Type;
export const QlixUnavailableSnapshot = lazyValue(() => Schema.Struct({ ...snapshot("unavailable"), reason: QlixUnavailableReason }));
export const QlixProxyStatus = lazyValue(() => Schema.Struct({
  status: Schema.Literal("on", "off"),
  source: nullable(Schema.Literal("environment", "persistent", "both")),
}));

export const QlixReadySnapshot = lazyValue(() => Schema.Struct({
  ...snapshot("ready"),
  server: trimmed,
  fetchedAt: text,
  lifetimeSpendUsd: nullable(num),
  autoswitch: Schema.optional(nullable(Schema.Boolean)),
  proxy: QlixProxyStatus,
  accounts: Schema.Array(QlixAccount),
}));
export const QlixUsageSnapshot = lazyValue(() => Schema.Union(QlixUnavailableSnapshot, QlixReadySnapshot));
export type QlixUsageSnapshot = typeof QlixUsageSnapshot.Type;

// ---------------------------------------------------------------------------------------------
// Active account snapshot

export const QlixActiveAccount = lazyValue(() => Schema.Struct({ id: trimmed, label: trimmed, plan: nullable(text) }));
export const QlixCodexActive = lazyValue(() => Schema.Struct({
  id: trimmed,
  label: text,
  plan: nullable(text),
  needsReauth: Schema.Boolean,
  windows: QlixCodexWindows,
}));
export const QlixCodexSnapshot = lazyValue(() => Schema.Struct({
  accounts: num,
  autoswitch: Schema.Boolean,
  active: nullable(QlixCodexActive),
}));

export const QlixActiveReadySnapshot = lazyValue(() => Schema.Struct({
  ...snapshot("ready"),
  proxy: QlixProxyStatus,
  receivingDonation: Schema.optional(Schema.Boolean),
  donor: Schema.optional(nullable(Schema.Struct({ username: nullable(text) }))),
  active: nullable(QlixActiveAccount),
  timeTodaySeconds: nullWhenAbsent(num),
  liveSessions: nullWhenAbsent(num),
  liveMachines: nullWhenAbsent(num),
  // Absent from services that predate Codex reporting; null when the pool has no Codex accounts.
  codex: Schema.optional(nullable(QlixCodexSnapshot)),
}));
export const QlixActiveSnapshot = lazyValue(() => Schema.Union(QlixUnavailableSnapshot, QlixActiveReadySnapshot));
export type QlixActiveSnapshot = typeof QlixActiveSnapshot.Type;

// ---------------------------------------------------------------------------------------------
// Thread accounts

export const QlixThreadAccountSource = lazyValue(() => Schema.Literal("pinned", "serving", "active"));
export const QlixThreadAccountEntry = lazyValue(() => Schema.Struct({
  accountId: text,
  label: text,
  plan: nullable(text),
  source: QlixThreadAccountSource,
}));
export const QlixThreadAccountsReadySnapshot = lazyValue(() => Schema.Struct({
  ...snapshot("ready"),
  fetchedAt: text,
  threads: Schema.Record({ key: Schema.String, value: QlixThreadAccountEntry }),
}));
export const QlixThreadAccountsUnavailableSnapshot = lazyValue(() => Schema.Struct({ ...snapshot("unavailable"), reason: text }));
export const QlixThreadAccountsSnapshot = lazyValue(() => Schema.Union(
  QlixThreadAccountsUnavailableSnapshot,
  QlixThreadAccountsReadySnapshot,
));
export type QlixThreadAccountsSnapshot = typeof QlixThreadAccountsSnapshot.Type;

// ---------------------------------------------------------------------------------------------
// History

export const QlixHistoryInput = lazyValue(() => Schema.Struct({ days: Schema.optional(num) }));
const usageTotals = {
  requests: num,
  inputTokens: num,
  outputTokens: num,
  cacheWriteTokens: num,
  cacheReadTokens: num,
  costUsd: num,
  seconds: num,
};
export const QlixHistoryDay = lazyValue(() => Schema.Struct({ day: text, ...usageTotals }));
export const QlixHistoryTotals = lazyValue(() => Schema.Struct(usageTotals));
export const QlixHistoryModel = lazyValue(() => Schema.Struct({
  model: text,
  slug: text,
  requests: num,
  inputTokens: num,
  outputTokens: num,
  costUsd: num,
}));
export const QlixHistorySession = lazyValue(() => Schema.Struct({
  sessionId: text,
  requests: num,
  inputTokens: num,
  outputTokens: num,
  firstSeen: text,
  lastSeen: text,
}));
export const QlixHistoryTool = lazyValue(() => Schema.Struct({ name: text, count: num }));
export const QlixHistoryMachine = lazyValue(() => Schema.Struct({
  machineId: nullable(text),
  hostname: nullable(text),
  requests: num,
  seconds: num,
}));
/** `hourOfDay` holds 24 entries from midnight in the pool service's zone; other lengths are still read. */
export const QlixHistoryTime = lazyValue(() => Schema.Struct({
  today: num,
  week: num,
  month: num,
  dailyAvg: num,
  hourOfDay: Schema.Array(num),
}));
export const QlixHistorySpend = lazyValue(() => Schema.Struct({ totalUsd: num, claudeUsd: num, codexUsd: num, receivedUsd: num }));
export const QlixHistoryReadySnapshot = lazyValue(() => Schema.Struct({
  ...snapshot("ready"),
  server: trimmed,
  fetchedAt: text,
  days: Schema.Array(QlixHistoryDay),
  totals: QlixHistoryTotals,
  models: Schema.Array(QlixHistoryModel),
  sessions: Schema.Array(QlixHistorySession),
  tools: Schema.Array(QlixHistoryTool),
  machines: Schema.Array(QlixHistoryMachine),
  time: QlixHistoryTime,
  spend: QlixHistorySpend,
}));
export const QlixHistoryUnavailableSnapshot = lazyValue(() => Schema.Struct({ ...snapshot("unavailable"), reason: text }));
export const QlixHistorySnapshot = lazyValue(() => Schema.Union(QlixHistoryUnavailableSnapshot, QlixHistoryReadySnapshot));
export type QlixHistorySnapshot = typeof QlixHistorySnapshot.Type;

// ---------------------------------------------------------------------------------------------
// Link

/** Never carries the token, in any state. */
export const QlixLinkStatus = lazyValue(() => Schema.Struct({
  linked: Schema.Boolean,
  server: text,
  source: Schema.optional(Schema.Literal("kavri", "qlix", "vornio")),
  machineId: Schema.optional(nullable(text)),
  proxyConfigured: Schema.optional(Schema.Boolean),
  codexProxyConfigured: Schema.optional(Schema.Boolean),
  cliStateAvailable: Schema.Boolean,
}));
export type QlixLinkStatus = typeof QlixLinkStatus.Type;

/** The literal token value that imports the qlix command-line tool's link. */
export const QLIX_IMPORT_TOKEN = "__import__";
/** Exactly one token is expected; whether a request without one is refused is the link method's call. */
export const QlixLinkInput = lazyValue(() => Schema.Struct({
  token: Schema.optional(trimmed),
  oauthAccessToken: Schema.optional(trimmed),
  server: Schema.optional(trimmed),
}));
export const QlixOAuthBegin = lazyValue(() => Schema.Struct({ url: trimmed, state: trimmed, redirectUri: trimmed }));
export const QlixOAuthPollInput = lazyValue(() => Schema.Struct({ state: trimmed }));
export const QlixOAuthPollResult = lazyValue(() => Schema.Struct({
  status: Schema.Literal("pending", "ready", "failed", "unknown"),
  accessToken: Schema.optional(text),
  error: Schema.optional(text),
}));
export const QlixUsageTokenInput = lazyValue(() => Schema.Struct({ rotate: Schema.optional(Schema.Boolean) }));
export const QlixUsageTokenResult = lazyValue(() => Schema.Struct({
  usageToken: nullable(text),
  baseUrl: text,
  endpoint: nullable(text),
}));

// ---------------------------------------------------------------------------------------------
// Claude accounts

export const QlixActivateAccountInput = lazyValue(() => Schema.Struct({
  accountId: trimmed,
  resetClaudeOverageCache: Schema.optional(Schema.Boolean),
}));
export const QlixAccountIdInput = lazyValue(() => Schema.Struct({ accountId: trimmed }));
export const QlixRenameAccountInput = lazyValue(() => Schema.Struct({ accountId: trimmed, label: trimmed }));
export const QlixAutoswitchInput = lazyValue(() => Schema.Struct({ enabled: Schema.Boolean }));
export const QlixAccountLoginBegin = lazyValue(() => Schema.Struct({ url: text, state: text }));
/** `code` is what the user pasted back: CODE#STATE. */
export const QlixAccountLoginCompleteInput = lazyValue(() => Schema.Struct({ code: trimmed, label: Schema.optional(trimmed) }));
export const QlixSnapshotLocalAccountInput = lazyValue(() => Schema.Struct({ label: Schema.optional(trimmed) }));

// ---------------------------------------------------------------------------------------------
// Presence and status line

export const QlixPresencePrefs = lazyValue(() => Schema.Struct({ enabled: Schema.Boolean }));
export const QlixStatuslineStatus = lazyValue(() => Schema.Struct({
  linked: Schema.Boolean,
  installed: Schema.Boolean,
  wired: Schema.Boolean,
  replacesOther: Schema.Boolean,
  customized: Schema.Boolean,
  nodeAvailable: Schema.Boolean,
}));

// ---------------------------------------------------------------------------------------------
// Codex side of the pool

export const QlixCodexAccount = lazyValue(() => Schema.Struct({
  id: trimmed,
  slot: num,
  label: text,
  email: nullable(text),
  plan: nullable(text),
  isActive: Schema.Boolean,
  needsReauth: Schema.Boolean,
  stillServing: Schema.Boolean,
  dedicated: Schema.Boolean,
  cooldownUntil: nullable(text),
  windows: QlixCodexWindows,
}));
export type QlixCodexAccount = typeof QlixCodexAccount.Type;
export const QlixCodexRouting = lazyValue(() => Schema.Literal("kavricode", "codex-config", "off"));
export const QlixCodexPoolUnavailable = lazyValue(() => Schema.Struct({ ...snapshot("unavailable"), reason: text }));
export const QlixCodexPoolReady = lazyValue(() => Schema.Struct({
  ...snapshot("ready"),
  autoswitch: Schema.Boolean,
  accounts: Schema.Array(QlixCodexAccount),
  routing: QlixCodexRouting,
  routingDetail: nullable(text),
}));
export const QlixCodexPool = lazyValue(() => Schema.Union(QlixCodexPoolUnavailable, QlixCodexPoolReady));
export type QlixCodexPool = typeof QlixCodexPool.Type;
export const QlixCodexLoginInput = lazyValue(() => Schema.Struct({ label: Schema.optional(text) }));
export const QlixCodexLoginBegin = lazyValue(() => Schema.Struct({ loginId: trimmed, url: text, code: text }));
export const QlixCodexLoginPollInput = lazyValue(() => Schema.Struct({ loginId: trimmed }));
export const QlixCodexLoginPoll = lazyValue(() => Schema.Struct({
  status: Schema.Literal("pending", "ready", "failed"),
  slot: Schema.optional(num),
  error: Schema.optional(text),
}));

// ---------------------------------------------------------------------------------------------
// Error

export const QlixUsageOperation = lazyValue(() => Schema.Literal(
  "load-state",
  "fetch-usage-token",
  "fetch-usage",
  "fetch-accounts",
  "fetch-active-account",
  "activate-account",
  "link",
  "manage-account",
  "add-account",
  "fetch-thread-accounts",
  "fetch-history",
  "fetch-presence-prefs",
  "set-presence-prefs",
));
export type QlixUsageOperation = typeof QlixUsageOperation.Type;

export class QlixUsageError extends Schema.TaggedError<QlixUsageError>()("QlixUsageError", {
  operation: QlixUsageOperation,
  detail: trimmed,
  statusCode: Schema.optional(num),
}) {
  override get message() {
    return `QLIX ${this.operation} failed: ${this.detail}`;
  }
}
