import type { ClaudeModelCatalogReport } from "@kavri/contracts";
import { describe, expect, it } from "vitest";
import {
  buildClaudeCatalogNotification,
  catalogReportText,
  CLAUDE_CATALOG_DISMISSED_KEY,
  describeCatalogDrift,
  dismissClaudeCatalogDrift,
  readDismissedClaudeCatalogDrift,
  tokenWindowLabel,
} from "./claudeCatalogDrift.logic.ts";

const model = (id: string, extra: Partial<ClaudeModelCatalogReport["models"][number]> = {}) => ({
  id,
  name: id.toUpperCase(),
  shortName: null,
  description: null,
  section: "main",
  family: "opus",
  maxInputTokens: 200_000,
  maxOutputTokens: null,
  effortLevels: ["low", "high"],
  defaultEffort: "high",
  minClaudeCodeVersion: null,
  quickSelect: false,
  ...extra,
});

const emptyDrift: ClaudeModelCatalogReport["drift"] = {
  newModels: [],
  retiredModels: [],
  unknownFamilies: [],
  unknownEffortLevels: [],
  unknownThinkingModes: [],
  capabilityMismatches: [],
  cliOnlyModels: [],
  modelsNeedingNewerCli: [],
};

const report = (drift: Partial<ClaudeModelCatalogReport["drift"]> = {}, extra: Partial<ClaudeModelCatalogReport> = {}): ClaudeModelCatalogReport =>
  ({
    version: 1,
    source: "remote",
    error: null,
    fetchedAt: "2026-12-16T10:00:00Z",
    catalogVersion: 7,
    issuedAt: null,
    expiresAt: null,
    installedCliVersion: "2.1.0",
    models: [model("claude-new-1"), model("claude-old", { section: "overflow", effortLevels: [], defaultEffort: null, family: null, maxInputTokens: 1_000_000 })],
    aliases: {},
    vocabulary: { effortLevels: [], thinkingModes: [] },
    drift: { ...emptyDrift, ...drift },
    ...extra,
  }) as ClaudeModelCatalogReport;

it.each([
  [null, "unknown window"],
  [200_000, "200k context"],
  [1_000_000, "1M context"],
  [1_500_000, "1.5M context"],
  [32_768, "33k context"],
])("%j tokens read %j", (tokens, label) => {
  expect(tokenWindowLabel(tokens)).toBe(label);
});

describe("describeCatalogDrift", () => {
  it("raises for a notable new model and quotes only notable lines", () => {
    const shown = describeCatalogDrift(report({ newModels: ["claude-new-1", "claude-old"], unknownEffortLevels: ["max"], retiredModels: ["claude-gone"] }));
    expect(shown.severity).toBe("warning");
    expect(shown.title).toBe("Claude Code knows models KavriCode does not");
    expect(shown.lines).toEqual([
      "New model CLAUDE-NEW-1 (claude-new-1): opus, 200k context, effort low/high (default high)",
      "New model CLAUDE-OLD (claude-old): unknown family, 1M context, effort none",
      "New effort level: max",
      "claude-gone is no longer in Claude Code's catalog",
    ]);
    expect(shown.notificationId).toBe("claude-catalog:claude-new-1,max");
    expect(shown.notificationLines).toEqual([shown.lines[0], "New effort level: max"]);
  });

  it.each([
    ["an old overflow model alone", { newModels: ["claude-old"] }, "info"],
    ["only retirements and mismatches", { retiredModels: ["a"], capabilityMismatches: [{ id: "a", field: "effort", kavricode: "x", catalog: "y" }] }, "info"],
    ["nothing", {}, "clean"],
  ])("%s is %s without a notification", (_, drift, severity) => {
    const shown = describeCatalogDrift(report(drift));
    expect([shown.severity, shown.notificationId]).toEqual([severity, null]);
  });

  it("names the clean state with the catalog version when known, and tells an unavailable catalog apart", () => {
    expect(describeCatalogDrift(report()).title).toBe("Model list matches Claude Code's catalog v7");
    expect(describeCatalogDrift(report({}, { catalogVersion: null })).title).toBe("Model list matches Claude Code's catalog");
    expect(describeCatalogDrift(report({}, { source: "unavailable", models: [], error: "offline" }))).toMatchObject({ severity: "unavailable", lines: ["offline"] });
    expect(describeCatalogDrift(report({}, { source: "unavailable" })).severity).toBe("clean");
  });

  it("keeps one notification id for the same unknown items at a higher catalog version", () => {
    const drift = { newModels: ["claude-new-1"], cliOnlyModels: ["zeta"] };
    expect(describeCatalogDrift(report(drift, { catalogVersion: 8 })).notificationId).toBe(describeCatalogDrift(report(drift)).notificationId);
    expect(describeCatalogDrift(report({ ...drift, unknownFamilies: ["mythos"] })).notificationId).not.toBe(describeCatalogDrift(report(drift)).notificationId);
  });
});

it("writes the plain report", () => {
  expect(catalogReportText(report({ retiredModels: ["a"] }, { catalogVersion: null, installedCliVersion: null })).split("\n")).toEqual([
    "Claude Code model catalog v? (remote, fetched 2026-12-16T10:00:00Z)",
    "Installed CLI: unknown",
    "KavriCode's Claude model list is out of date",
    "- a is no longer in Claude Code's catalog",
    "",
    "Catalog models:",
    "- claude-new-1 (CLAUDE-NEW-1; main; opus; 200k context; effort low/high; default high; min CLI any)",
    "- claude-old (CLAUDE-OLD; overflow; ?; 1M context; effort none; default none; min CLI any)",
  ]);
});

describe("dismissals", () => {
  const memory = () => {
    const data = new Map<string, string>();
    return { getItem: (key: string) => data.get(key) ?? null, setItem: (key: string, value: string) => void data.set(key, value) };
  };

  it("stays silent once dismissed, across reads of storage", () => {
    const storage = memory();
    const drifted = report({ newModels: ["claude-new-1"] });
    let opened = 0;
    const notice = buildClaudeCatalogNotification(drifted, readDismissedClaudeCatalogDrift(storage), () => (opened += 1), (id) => dismissClaudeCatalogDrift(new Set(), id, storage));
    expect(notice).toMatchObject({ type: "warning", sticky: true, actions: [{ id: "open-providers", label: "Review in Providers" }] });
    notice!.actions[0]!.onClick();
    notice!.onDismiss();
    expect(opened).toBe(1);
    expect(buildClaudeCatalogNotification(drifted, readDismissedClaudeCatalogDrift(storage), () => {}, () => {})).toBeNull();
  });

  it("drops the oldest at the 51st dismissal, and survives broken storage", () => {
    const storage = memory();
    let set = new Set<string>();
    for (let n = 1; n <= 51; n += 1) set = dismissClaudeCatalogDrift(set, `id-${n}`, storage);
    const stored = JSON.parse(storage.getItem(CLAUDE_CATALOG_DISMISSED_KEY)!) as string[];
    expect([stored.length, stored[0], stored[49]]).toEqual([50, "id-2", "id-51"]);
    expect(set.size).toBe(51);
    storage.setItem(CLAUDE_CATALOG_DISMISSED_KEY, '{"not":"a list"}');
    expect(readDismissedClaudeCatalogDrift(storage).size).toBe(0);
    storage.setItem(CLAUDE_CATALOG_DISMISSED_KEY, '["a", 3, null]');
    expect([...readDismissedClaudeCatalogDrift(storage)]).toEqual(["a"]);
    const failing = { getItem: () => { throw new Error("denied"); }, setItem: () => { throw new Error("full"); } };
    expect(readDismissedClaudeCatalogDrift(failing).size).toBe(0);
    expect([...dismissClaudeCatalogDrift(new Set(["x"]), "y", failing)]).toEqual(["x", "y"]);
  });
});
