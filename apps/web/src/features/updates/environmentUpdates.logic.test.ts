import type { ServerProvider } from "@kavri/contracts";
import { describe, expect, it } from "vitest";
import {
  buildLocalEnvironmentUpdateGroups,
  collectProviderUpdateOutcomeSnapshots,
  deriveEnvironmentDisplayLabel,
  environmentGroupsWithUpdates,
  firstRejectedProviderUpdateMessage,
  localEnvironmentUpdateGroups,
  localEnvironmentUpdateNotificationKey,
  resolveEnvironmentUpdateRowStatus,
  type LocalEnvironmentSource,
  type SettledProviderUpdateOutcome,
} from "./environmentUpdates.logic.ts";
import type { ProviderUpdateSidebarPillView, ProviderUpdateToastView } from "./providerUpdates.logic.ts";

const provider = (driver: string, latest: string | null, options: { instanceId?: string; update?: string; command?: string } = {}): ServerProvider =>
  ({
    instanceId: options.instanceId ?? driver,
    driver,
    enabled: true,
    installed: true,
    version: "1.0.0",
    status: "ready",
    auth: { status: "authenticated" },
    checkedAt: "2026-01-01T00:00:00.000Z",
    models: [],
    slashCommands: [],
    skills: [],
    versionAdvisory:
      latest === null
        ? { status: "current", currentVersion: "1.0.0", latestVersion: null, updateCommand: null, canUpdate: false, checkedAt: null, message: null }
        : { status: "behind_latest", currentVersion: "1.0.0", latestVersion: latest, updateCommand: options.command ?? `npm i -g ${driver}`, canUpdate: true, checkedAt: null, message: null },
    ...(options.update ? { updateState: { status: options.update, startedAt: null, finishedAt: null, message: null, output: null } } : {}),
  }) as unknown as ServerProvider;

const source = (environmentId: string, overrides: Partial<LocalEnvironmentSource> = {}): LocalEnvironmentSource => ({
  environmentId,
  label: environmentId,
  isLocal: true,
  isDesktopLocal: environmentId !== "primary",
  phase: "connected",
  os: null,
  providers: [provider("codex", "0.5.0")],
  ...overrides,
});

const fulfilled = (driver: string, snapshot: ServerProvider | null): SettledProviderUpdateOutcome => ({
  status: "fulfilled",
  value: { environmentId: "env", isPrimary: false, driver, instanceId: driver, provider: snapshot },
});

describe("local backends as update groups", () => {
  it.each([
    ["linux", "Linux"],
    ["darwin", "macOS"],
    ["windows", "Windows"],
    ["unknown", "Dana's account"],
    [null, "Dana's account"],
  ])("the page's own backend on %s is named %j", (os, label) => {
    expect(deriveEnvironmentDisplayLabel(os, "Dana's account")).toBe(label);
  });

  it("keeps the local backends, the page's own first, names it by its system and maps connection phases", () => {
    const { groups, isAnySettling } = localEnvironmentUpdateGroups(
      [
        source("wsl", { label: "WSL (Ubuntu)", phase: "reconnecting" }),
        source("ssh", { isLocal: false, isDesktopLocal: false }),
        source("primary", { label: "Dana", os: "linux", phase: "connecting" }),
        source("other", { phase: "offline" }),
        source("fresh", { phase: "available", providers: null }),
        source("unloaded", { phase: "connected", providers: null }),
        source("failing", { phase: "error" }),
      ],
      "primary",
    );
    expect(groups.map((group) => [group.environmentId, group.label, group.isPrimary, group.isSettling])).toEqual([
      ["primary", "Linux", true, false],
      ["wsl", "WSL (Ubuntu)", false, true],
      ["other", "other", false, false],
      ["fresh", "fresh", false, true],
      // connected, but its providers are not known yet
      ["unloaded", "unloaded", false, true],
      ["failing", "failing", false, false],
    ]);
    expect(isAnySettling).toBe(true);
    expect(groups.find((group) => group.environmentId === "fresh")?.providers).toEqual([]);
  });

  it("offers per backend only what one click there updates, and keys the set by backend", () => {
    const { groups } = buildLocalEnvironmentUpdateGroups([
      { environmentId: "primary", label: "Linux", isPrimary: true, connectionState: "ready", providers: [provider("codex", "0.5.0"), provider("claudeAgent", "2.1.0")] },
      // two Claude instances needing different commands: no one-click update there
      {
        environmentId: "wsl",
        label: "WSL",
        isPrimary: false,
        connectionState: "ready",
        providers: [provider("claudeAgent", "2.1.0"), provider("claudeAgent", "2.1.0", { instanceId: "claudeAgent_work", command: "brew upgrade claude" })],
      },
      { environmentId: "quiet", label: "Quiet", isPrimary: false, connectionState: "ready", providers: [provider("codex", null)] },
    ]);
    expect(groups.map((group) => group.candidates.map((candidate) => candidate.driver))).toEqual([["codex", "claudeAgent"], [], []]);
    expect(environmentGroupsWithUpdates(groups).map((group) => group.environmentId)).toEqual(["primary"]);
    expect(localEnvironmentUpdateNotificationKey(groups)).toBe("primary=claudeAgent:2.1.0,codex:0.5.0");
    expect(localEnvironmentUpdateNotificationKey(groups.slice(2))).toBeNull();
    const both = buildLocalEnvironmentUpdateGroups([
      { environmentId: "wsl", label: "WSL", isPrimary: false, connectionState: "ready", providers: [provider("codex", "0.6.0")] },
      { environmentId: "primary", label: "Linux", isPrimary: true, connectionState: "ready", providers: [provider("codex", "0.5.0")] },
    ]).groups;
    expect(localEnvironmentUpdateNotificationKey(both)).toBe("primary=codex:0.5.0|wsl=codex:0.6.0");
  });
});

describe("answers from several backends", () => {
  it("keeps the worst snapshot per program, so a second backend's failure is not hidden", () => {
    const outcomes = [
      fulfilled("codex", provider("codex", "0.5.0", { update: "succeeded" })),
      fulfilled("codex", provider("codex", "0.5.0", { instanceId: "codex_wsl", update: "failed" })),
      fulfilled("codex", provider("codex", "0.5.0", { instanceId: "codex_third", update: "failed" })),
      fulfilled("claudeAgent", null),
      fulfilled("claudeAgent", provider("claudeAgent", "2.1.0", { update: "running" })),
      { status: "rejected", reason: new Error("socket closed") } as const,
    ];
    expect(collectProviderUpdateOutcomeSnapshots(outcomes).map((snapshot) => [snapshot.instanceId, snapshot.updateState?.status])).toEqual([
      ["codex_wsl", "failed"],
      ["claudeAgent", "running"],
    ]);
  });

  it.each([
    ["no rejection", [fulfilled("codex", null)], null],
    ["the first rejection's message", [{ status: "rejected", reason: new Error("EACCES") }, { status: "rejected", reason: new Error("later") }], "EACCES"],
    ["a reason that is no error", [{ status: "rejected", reason: "boom" }], "Provider update failed."],
  ] as const)("%s", (_, outcomes, expected) => {
    expect(firstRejectedProviderUpdateMessage(outcomes as ReadonlyArray<SettledProviderUpdateOutcome>)).toBe(expected);
  });
});

describe("a backend's row", () => {
  const group = buildLocalEnvironmentUpdateGroups([
    { environmentId: "wsl", label: "WSL", isPrimary: false, connectionState: "ready", providers: [provider("codex", "0.5.0"), provider("claudeAgent", "2.1.0")] },
  ]).groups[0]!;
  const view = (phase: ProviderUpdateToastView["phase"], description = `${phase} text`): ProviderUpdateToastView => ({ phase, type: "warning", title: phase, description });
  const pill = (tone: ProviderUpdateSidebarPillView["tone"]): ProviderUpdateSidebarPillView => ({ key: tone, tone, title: tone, description: `${tone} pill` });

  it.each([
    ["an error beats a succeeded result", { error: "EACCES", result: view("succeeded") }, { kind: "failed", text: "EACCES" }],
    ["a succeeded result", { result: view("succeeded"), pill: pill("error") }, { kind: "success", text: "Updated" }],
    ["a failed result", { result: view("failed") }, { kind: "failed", text: "failed text" }],
    ["an unchanged result", { result: view("unchanged") }, { kind: "unchanged", text: "unchanged text" }],
    ["a running result gives way to live state", { result: view("running"), pill: pill("success") }, { kind: "success", text: "Updated" }],
    ["a failed pill", { pill: pill("error") }, { kind: "failed", text: "error pill" }],
    ["a warning pill", { pill: pill("warning") }, { kind: "unchanged", text: "warning pill" }],
    ["a loading pill", { pill: pill("loading") }, { kind: "loading", text: "Updating…" }],
    ["a running result keeps the spinner", { result: view("running") }, { kind: "loading", text: "Updating…" }],
    ["a pending attempt keeps the spinner", { isPending: true }, { kind: "loading", text: "Updating…" }],
    ["otherwise the programs it offers", {}, { kind: "idle", text: "Codex, Claude" }],
  ] as const)("%s", (_, given, expected) => {
    expect(resolveEnvironmentUpdateRowStatus({ group, error: null, result: null, pill: null, isPending: false, ...given })).toEqual(expected);
  });
});
