import type { QlixAccount, QlixUsageWindow } from "@kavri/contracts";
import { describe, expect, it } from "vitest";
import { evaluateQlixModelReadiness, qlixModelGuardCopy } from "./readiness.logic.ts";

const scoped = (model: string | null, utilization: number): QlixUsageWindow => ({
  utilization,
  resetsAt: null,
  expected: null,
  paceDelta: null,
  pace: null,
  model,
});
const account = (id: string, weeklyScoped: QlixUsageWindow | null, extra: Partial<QlixAccount> = {}): QlixAccount => ({
  id,
  label: id.toUpperCase(),
  plan: "Max 5x",
  active: false,
  status: "ok",
  error: null,
  fetchedAt: null,
  windows: { fiveHour: null, sevenDay: null, weeklyScoped },
  ...extra,
});

describe("model readiness", () => {
  it.each([
    ["no active account", [account("a", scoped("Fable", 10))], "claude-fable-5", null],
    ["no model", [account("a", scoped("Fable", 10), { active: true })], null, null],
    // Only metered models count: the active account's scoped window names another model.
    ["no account scoped to the model", [account("a", scoped("Opus", 99.9), { active: true })], "claude-fable-5", null],
    ["ok", [account("a", scoped(" fable ", 40), { active: true })], "claude-fable-5[1m]", "ok"],
    ["exhausted at 99.5", [account("a", scoped("Fable", 99.5), { active: true }), account("b", scoped("Fable", 20))], "claude-fable-5", "exhausted"],
    ["unsupported without the window", [account("a", null, { active: true }), account("b", scoped("Fable", 20))], "claude-fable-5", "unsupported"],
    ["unsupported for another model", [account("a", scoped("Opus", 1), { active: true }), account("b", scoped("Fable", 20))], "claude-fable-5", "unsupported"],
  ] as const)("%s", (_name, accounts, slug, state) => {
    expect(evaluateQlixModelReadiness(accounts, slug)?.state ?? null).toBe(state);
  });

  it("offers the other account with the most headroom, the earlier on a tie, never a spent one", () => {
    const accounts = [
      account("spent", scoped("Fable", 99.8)),
      account("a", scoped("Fable", 99.9), { active: true }),
      account("first", scoped("Fable", 30)),
      account("tie", scoped("Fable", 30)),
      account("busy", scoped("Fable", 60)),
      account("none", null),
    ];
    const readiness = evaluateQlixModelReadiness(accounts, "claude-fable-5");
    expect(readiness).toMatchObject({ state: "exhausted", scopedModel: "Fable", alternative: { id: "first" } });
    expect(evaluateQlixModelReadiness([accounts[1]!, accounts[0]!], "claude-fable-5")?.alternative).toBeNull();
  });

  it("words the guard by state, with and without an alternative", () => {
    const unsupported = evaluateQlixModelReadiness([account("a", null, { active: true }), account("b", scoped("Fable", 20))], "claude-fable-5")!;
    expect(qlixModelGuardCopy(unsupported)).toEqual({
      title: "A (Max 5x) cannot run This model",
      description: "QLIX is routing through an account with no This model allowance. B still has headroom.",
    });
    const exhausted = evaluateQlixModelReadiness([account("a", scoped("Fable", 100), { active: true, plan: null })], "claude-fable-5")!;
    expect(qlixModelGuardCopy(exhausted)).toEqual({
      title: "A has used its whole Fable allowance",
      description:
        "Fable is metered separately from the weekly limit, so this turn will be refused even though the weekly window has room left. No other account has Fable headroom right now.",
    });
  });
});
