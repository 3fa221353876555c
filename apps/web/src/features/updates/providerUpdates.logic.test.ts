import type { ServerProvider } from "@kavri/contracts";
import { describe, expect, it } from "vitest";
import {
  collectProviderUpdateCandidates,
  collectUpdatedProviderSnapshots,
  firstFailedProviderUpdateMessage,
  formatProviderList,
  getProviderUpdateInitialToastView,
  getProviderUpdateProgressToastView,
  getProviderUpdateSidebarPillView,
  hasOneClickUpdateProviderCandidate,
  providerUpdateNotificationKey,
} from "./providerUpdates.logic.ts";

type Advisory = NonNullable<ServerProvider["versionAdvisory"]>;
type UpdateState = NonNullable<ServerProvider["updateState"]>;

const provider = (
  driver: string,
  options: { instanceId?: string; latest?: string | null; command?: string | null; canUpdate?: boolean; enabled?: boolean; checkedAt?: string; update?: Partial<UpdateState> | null; status?: Advisory["status"]; version?: string | null } = {},
): ServerProvider =>
  ({
    instanceId: options.instanceId ?? driver,
    driver,
    enabled: options.enabled ?? true,
    installed: true,
    version: options.version ?? null,
    status: "ready",
    auth: { status: "authenticated" },
    checkedAt: options.checkedAt ?? "2026-01-01T00:00:00.000Z",
    models: [],
    slashCommands: [],
    skills: [],
    versionAdvisory: {
      status: options.status ?? "behind_latest",
      currentVersion: "0.1.0",
      latestVersion: options.latest === undefined ? "9.9.9" : options.latest,
      updateCommand: options.command === undefined ? `npm i -g ${driver}` : options.command,
      canUpdate: options.canUpdate ?? true,
      checkedAt: null,
      message: null,
    },
    ...(options.update ? { updateState: { status: "idle", startedAt: null, finishedAt: null, message: null, output: null, ...options.update } } : {}),
  }) as unknown as ServerProvider;

describe("provider update candidates", () => {
  it("offers neither a disabled program nor one behind without a latest version", () => {
    expect(collectProviderUpdateCandidates([provider("codex", { enabled: false }), provider("claudeAgent", { latest: null })])).toEqual([]);
  });

  it("keeps the default instance of a program whatever the check times", () => {
    const second = provider("claudeAgent", { instanceId: "claude-work", checkedAt: "2026-02-01T00:00:00.000Z" });
    const first = provider("claudeAgent", { checkedAt: "2026-01-01T00:00:00.000Z" });
    expect(collectProviderUpdateCandidates([second, first]).map((candidate) => candidate.instanceId)).toEqual(["claudeAgent"]);
    expect(collectProviderUpdateCandidates([first, second]).map((candidate) => candidate.instanceId)).toEqual(["claudeAgent"]);
  });

  it("updates a program with one click only when its instances share one command", () => {
    const main = provider("claudeAgent");
    expect(hasOneClickUpdateProviderCandidate(main, [main, provider("claudeAgent", { instanceId: "b" })])).toBe(true);
    expect(hasOneClickUpdateProviderCandidate(main, [main, provider("claudeAgent", { instanceId: "b", command: "brew upgrade claude" })])).toBe(false);
    expect(hasOneClickUpdateProviderCandidate(provider("codex", { canUpdate: false }), [provider("codex", { canUpdate: false })])).toBe(false);
  });

  it("keys Codex 0.5.0 and Claude 2.1.0 with Claude first", () => {
    expect(providerUpdateNotificationKey([provider("codex", { latest: "0.5.0" }), provider("claudeAgent", { latest: "2.1.0" })])).toBe("claudeAgent:2.1.0|codex:0.5.0");
    expect(providerUpdateNotificationKey([provider("codex", { status: "current" })])).toBeNull();
  });

  it.each([
    [["Codex"], "Codex"],
    [["Codex", "Claude"], "Codex and Claude"],
    [["Codex", "Claude", "Gemini"], "Codex, Claude, and Gemini"],
  ])("lists %j as %j", (names, text) => {
    expect(formatProviderList(names)).toBe(text);
  });
});

describe("provider update toast views", () => {
  it.each([
    [[provider("claudeAgent", { latest: "2.1.0" })], true, "Update Available: Claude v2.1.0", "Install the update now or review provider settings."],
    [[provider("codex", { latest: "v0.5.0" }), provider("claudeAgent")], false, "Updates Available: 2 providers", "Codex and Claude can be updated from provider settings."],
  ])("offers %#", (candidates, oneClick, title, description) => {
    expect(getProviderUpdateInitialToastView(candidates, oneClick ? candidates : [])).toEqual({ phase: "initial", type: "warning", title, description });
  });

  it.each([
    ["a failure with its message", [provider("codex", { update: { status: "failed", message: "EACCES" } })], 1, "failed", "Provider update failed", "EACCES"],
    ["no change", [provider("codex", { update: { status: "unchanged" } })], 1, "unchanged", "Provider still needs an update", "Codex still appears outdated. Check provider settings for details."],
    ["a running update", [provider("codex", { update: { status: "running" } })], 1, "running", "Updating provider", "Running provider update command."],
    ["fewer snapshots than updated programs", [provider("codex", { update: { status: "succeeded" } })], 2, "running", "Updating providers", "Running provider update command."],
    ["an advisory turned current", [provider("codex", { status: "current" })], 1, "succeeded", "Provider updated", "New sessions will use the updated provider."],
    ["two successes", [provider("codex", { update: { status: "succeeded" } }), provider("claudeAgent", { update: { status: "succeeded" } })], 2, "succeeded", "Provider updates finished", "New sessions will use the updated providers."],
  ] as const)("follows %s", (_name, providers, providerCount, phase, title, description) => {
    const view = getProviderUpdateProgressToastView({ providers, providerCount });
    expect(view).toMatchObject({ phase, title, description });
    expect(view.dismissAfterVisibleMs).toBe(phase === "succeeded" ? 3_000 : undefined);
  });

  it("reads the updated instances from the answers and the first failure's message", () => {
    const results = [
      { ok: true as const, providers: [provider("codex", { update: { status: "succeeded" } }), provider("claudeAgent")] },
      { ok: false as const, error: new Error("offline") },
      { ok: false as const, error: "odd" },
    ];
    expect(collectUpdatedProviderSnapshots({ results, providerInstanceIds: ["codex"] }).map((snapshot) => snapshot.instanceId)).toEqual(["codex"]);
    expect(firstFailedProviderUpdateMessage(results)).toBe("offline");
    expect(firstFailedProviderUpdateMessage([results[2]!])).toBe("Provider update failed.");
    expect(firstFailedProviderUpdateMessage([results[0]!])).toBeNull();
  });
});

describe("the sidebar's provider pill", () => {
  const failed = provider("codex", { latest: "0.5.0", update: { status: "failed", finishedAt: "2026-01-01T10:00:00.000Z", message: "EACCES" } });
  const succeeded = provider("claudeAgent", { version: "2.1.0", update: { status: "succeeded", finishedAt: "2026-01-01T11:00:00.000Z" } });

  it("shows a running update first, whatever was dismissed", () => {
    const pill = getProviderUpdateSidebarPillView([provider("codex", { update: { status: "running" } }), provider("claudeAgent", { update: { status: "queued" } })], {
      dismissedKeys: new Set(["loading:claudeAgent:queued|codex:running"]),
    });
    expect(pill).toEqual({
      key: "loading:claudeAgent:queued|codex:running",
      tone: "loading",
      title: "Updating 2 providers",
      description: "Codex and Claude updates are in progress.",
    });
  });

  it("shows the newest outcome, and the older one once that is dismissed", () => {
    const newest = getProviderUpdateSidebarPillView([failed, succeeded]);
    expect(newest).toEqual({
      key: "succeeded:claudeAgent:2026-01-01T11:00:00.000Z:",
      tone: "success",
      title: "Claude updated: v2.1.0",
      description: "New sessions will use the updated provider.",
      dismissAfterVisibleMs: 3_000,
    });
    expect(getProviderUpdateSidebarPillView([failed, succeeded], { dismissedKeys: new Set([newest!.key]) })).toEqual({
      key: "failed:codex:2026-01-01T10:00:00.000Z:EACCES",
      tone: "error",
      dismissible: true,
      title: "Codex v0.5.0 update failed",
      description: "EACCES",
    });
  });

  it("hides outcomes that finished before the sidebar first saw the providers", () => {
    expect(getProviderUpdateSidebarPillView([failed, succeeded], { visibleAfterIso: "2026-01-01T12:00:00.000Z" })).toBeNull();
    expect(getProviderUpdateSidebarPillView([failed, succeeded], { visibleAfterIso: "2026-01-01T10:30:00.000Z" })?.tone).toBe("success");
  });
});
