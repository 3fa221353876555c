import { Either, Schema } from "effect";
import { describe, expect, it } from "vitest";
import {
  QlixAccount,
  QlixActiveSnapshot,
  QlixCodexAccount,
  QlixCodexPool,
  QlixHistorySnapshot,
  QlixLinkInput,
  QlixThreadAccountsSnapshot,
  QlixUsageError,
  QlixUsageSnapshot,
} from "./qlix.ts";

const accepts = (schema: Schema.Schema<any, any, never>, input: unknown) =>
  Either.isRight(Schema.decodeUnknownEither(schema)(input));

const activeReady = { version: 1, status: "ready", proxy: { status: "on", source: null }, active: null };

describe("account pool snapshots", () => {
  it("reads fields that older services leave out", () => {
    const decoded = Schema.decodeUnknownSync(QlixActiveSnapshot)(activeReady);
    expect(decoded).toEqual({ ...activeReady, timeTodaySeconds: null, liveSessions: null, liveMachines: null });
    expect("codex" in decoded).toBe(false);
    const withoutCodexAccounts = Schema.decodeUnknownSync(QlixActiveSnapshot)({ ...activeReady, codex: null });
    expect(withoutCodexAccounts).toMatchObject({ codex: null });
  });

  it.each([
    [QlixUsageSnapshot, "token-missing", true],
    [QlixUsageSnapshot, "server-down", false],
    [QlixThreadAccountsSnapshot, "server-down", true],
    [QlixHistorySnapshot, "server-down", true],
    [QlixCodexPool, "server-down", true],
  ] as const)("%# unavailable with reason %s decodes: %s", (schema, reason, ok) => {
    expect(accepts(schema, { version: 1, status: "unavailable", reason })).toBe(ok);
  });

  it("refuses version 2", () => {
    expect(accepts(QlixUsageSnapshot, { version: 2, status: "unavailable", reason: "token-missing" })).toBe(false);
    expect(accepts(QlixActiveSnapshot, { ...activeReady, version: 2 })).toBe(false);
  });

  it("refuses a blank Claude account label but takes any Codex account label", () => {
    const windows = { fiveHour: null, sevenDay: null, weeklyScoped: null };
    const account = { id: "a1", plan: null, active: true, status: "ok", error: null, fetchedAt: null, windows };
    expect(accepts(QlixAccount, { ...account, label: "   " })).toBe(false);
    const codex = {
      id: "c1",
      slot: 1,
      email: null,
      plan: null,
      isActive: false,
      needsReauth: false,
      stillServing: false,
      dedicated: true,
      cooldownUntil: null,
      windows: { fiveHour: null, weekly: null },
    };
    expect(accepts(QlixCodexAccount, { ...codex, label: "" })).toBe(true);
  });

  it("leaves the choice of token to the link method", () => {
    expect(accepts(QlixLinkInput, {})).toBe(true);
  });

  it("formats its error", () => {
    const error = new QlixUsageError({ operation: "fetch-usage", detail: "HTTP 502", statusCode: 502 });
    expect(error.message).toBe("QLIX fetch-usage failed: HTTP 502");
  });
});
