import { describe, expect, it } from "vitest";
import {
  codexAccountDescription,
  codexAccountTitle,
  codexRoutingText,
  describeQlixFailure,
  qlixDetectionView,
  qlixLinkDescription,
  qlixStatuslineAction,
  qlixStatuslineDescription,
  type CodexAccountFacts,
  type QlixStatuslineStatus,
} from "./settings.logic.ts";

const HINT = " If this environment's server is older than 0.1.44, update it and try again.";

describe("failure wording", () => {
  it.each([
    ["a token refusal gains the old-server hint", new Error("the token was not accepted by https://pool"), `the token was not accepted by https://pool${HINT}`],
    ["an OAuth message does not", new Error("OAuth token expired"), "OAuth token expired"],
    ["nor one naming the maker's service", "token refused by kavricode.dev", "token refused by kavricode.dev"],
    ["a detail is read before a message", { detail: " Token gone ", message: "ignored" }, `Token gone${HINT}`],
    ["a blank text gives the fallback", new Error("   "), "Fallback"],
    ["a number gives the fallback", 42, "Fallback"],
  ])("%s", (_case, error, text) => expect(describeQlixFailure(error, "Fallback")).toBe(text));
});

describe("link description", () => {
  const linked = { linked: true, server: "https://pool.example", cliStateAvailable: false };
  it.each([
    ["no status yet", null, "Checking Studio."],
    ["linked from the CLI, proxy on", { ...linked, source: "qlix", proxyConfigured: true }, "Studio is linked to https://pool.example (imported from the QLIX CLI); Claude runs through the proxy."],
    ["signed in with Vorn, no proxy", { ...linked, source: "vornio" }, "Studio is linked to https://pool.example (signed in with Vorn); no proxy token yet."],
    ["unlinked, CLI there", { linked: false, server: "x", cliStateAvailable: true }, "Studio is not linked, but the QLIX CLI is set up there. Sign in with Vorn or import its link."],
    ["unlinked", { linked: false, server: "x", cliStateAvailable: false }, "Studio is not linked. Sign in with Vorn, or paste the master token from https://pool.kavricode.dev/ai/mcp."],
  ])("%s", (_case, status, text) => expect(qlixLinkDescription("Studio", status)).toBe(text));
});

describe("detection row", () => {
  const ready = (accounts: number, proxy: "on" | "off") => ({ status: "ready" as const, accounts: Array.from({ length: accounts }), proxy: { status: proxy } });
  it.each([
    ["an error wins over a good answer", ready(2, "on"), "request timed out", ["error", "Connection error", "Studio: request timed out"]],
    ["one account is singular", ready(1, "on"), null, ["connected", "Connected", "1 linked account; proxy on."]],
    ["two are plural", ready(2, "off"), null, ["connected", "Connected", "2 linked accounts; proxy off."]],
    ["no state", { status: "unavailable" as const, reason: "state-missing" }, null, ["idle", "Not detected", "Studio: QLIX state was not found for this environment user."]],
    ["no token", { status: "unavailable" as const, reason: "token-missing" }, null, ["idle", "Not detected", "Studio: QLIX is installed but has no account token."]],
    ["unreadable state", { status: "unavailable" as const, reason: "state-invalid" }, null, ["idle", "Not detected", "Studio: The local QLIX state could not be read."]],
    ["nothing yet", null, null, ["idle", "Not detected", "Checking Studio."]],
  ])("%s", (_case, snapshot, error, [tone, label, description]) =>
    expect(qlixDetectionView("Studio", snapshot, error)).toEqual({ tone, label, description }),
  );
});

describe("terminal status line row", () => {
  const base: QlixStatuslineStatus = { linked: true, wired: false, replacesOther: false, customized: false, nodeAvailable: true };
  it.each<[string, QlixStatuslineStatus | null, string, "install" | "remove" | null]>([
    ["no status", null, "Checking Studio.", null],
    ["not linked", { ...base, linked: false, wired: true }, "Link Studio to QLIX first.", null],
    ["wired, default layout", { ...base, wired: true }, "Claude Code in a terminal on Studio shows the pool's account, usage and time. Its layout is the default.", "remove"],
    ["wired, own layout", { ...base, wired: true, customized: true }, "Claude Code in a terminal on Studio shows the pool's account, usage and time. Its layout syncs with your other machines.", "remove"],
    ["no Node.js", { ...base, nodeAvailable: false }, "The status line runs on Node.js, which Studio does not have.", null],
    ["installable", base, "Show the pool's account, usage and time in Claude Code's status line when you use it in a terminal on Studio.", "install"],
    [
      "replacing another",
      { ...base, replacesOther: true },
      "Show the pool's account, usage and time in Claude Code's status line when you use it in a terminal on Studio. Replaces the status line configured there now.",
      "install",
    ],
  ])("%s", (_case, status, description, action) => {
    expect(qlixStatuslineDescription("Studio", status)).toBe(description);
    expect(qlixStatuslineAction(status)).toBe(action);
  });
});

describe("Codex pool texts", () => {
  it.each([
    ["kavricode", "ignored", "Codex threads on this machine run through the pool."],
    ["codex-config", "Routed by the CLI's proxy.", "Routed by the CLI's proxy."],
    ["codex-config", null, "Codex's own configuration routes through the pool."],
    ["off", "no account can serve", "Codex threads use Codex's own login: no account can serve."],
    ["off", null, "Codex threads use Codex's own login: the pool is not in use."],
  ] as const)("routing %s with %j", (routing, detail, text) => expect(codexRoutingText(routing, detail)).toBe(text));

  const account: CodexAccountFacts = {
    label: "Team",
    plan: null,
    needsReauth: false,
    stillServing: false,
    dedicated: true,
    windows: { fiveHour: null, weekly: null },
  };
  it.each<[string, Partial<CodexAccountFacts>, string, string]>([
    ["no windows, plan or shared login", {}, "Team", "usage pending"],
    ["re-auth while serving", { needsReauth: true, stillServing: true }, "Team (re-auth soon)", "usage pending"],
    ["re-auth and not serving", { needsReauth: true }, "Team (needs re-auth)", "usage pending"],
    [
      "plan, both windows rounded, shared login",
      { plan: "Plus", dedicated: false, windows: { fiveHour: { utilization: 12.6 }, weekly: { utilization: 40.2 } } },
      "Team",
      "Plus · 5h 13% · 7d 40% · shares this login's refresh token with a machine",
    ],
    ["weekly only", { windows: { fiveHour: null, weekly: { utilization: 3 } } }, "Team", "7d 3%"],
  ])("%s", (_case, change, title, description) => {
    expect(codexAccountTitle({ ...account, ...change })).toBe(title);
    expect(codexAccountDescription({ ...account, ...change })).toBe(description);
  });
});
