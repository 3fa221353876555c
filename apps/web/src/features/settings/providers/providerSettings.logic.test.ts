import { DEFAULT_SERVER_SETTINGS, DEFAULT_UNIFIED_SETTINGS, type ProviderInstanceConfig } from "@kavri/contracts";
import { describe, expect, it } from "vitest";
import { DRIVER_OPTION_BY_VALUE } from "../../modelPicker/index.ts";
import { buildAddedProviderInstance, deriveInstanceId, resolveWizardNavigation, slugifyInstanceLabel, validateInstanceId } from "./addProviderWizard.logic.ts";
import {
  getProviderSummary,
  holdsConcealedValue,
  makeEnvironmentDraftRow,
  newEnvironmentDraftRow,
  patchEnvironmentDraftRow,
  publishEnvironmentDraftRows,
  redactedPlaceholder,
  sensitivityPatch,
  withDisplayName,
} from "./providerInstanceCard.logic.ts";
import { deriveProviderModelsForDisplay, moveModel, validateCustomModel, withCustomModels } from "./providerModels.logic.ts";
import { deriveProviderSettingsFields, hexToHsv, hsvToHex, nextProviderConfigWithFieldValue } from "./providerSettingsForm.logic.ts";
import {
  buildProviderInstanceRows,
  classifyProviderEnvironmentAccess,
  providerFavoriteModelsPatch,
  providerInstanceEditPatch,
  providerModelPreferencesPatch,
  resolveRemoteOperateAccess,
  resolveSelectedProviderEnvironmentId,
} from "./providerSettingsPage.logic.ts";

describe("the add-instance wizard", () => {
  it.each([
    ["claudeAgent", " Work Laptop #2 ", "claudeAgent_work_laptop_2"],
    ["codex", "Work", "codex_work"],
    ["codex", "#!?", ""],
    ["codex", "x".repeat(80), `codex_${"x".repeat(48)}`],
  ])("%s + %j gives %j", (driver, label, id) => {
    expect(deriveInstanceId(driver, label)).toBe(id);
  });

  it.each([
    ["", "Instance ID is required."],
    ["a".repeat(65), "Instance ID must be 64 characters or fewer."],
    ["2fast", "Instance ID must start with a letter and use only letters, digits, '-', or '_'."],
    ["codex work", "Instance ID must start with a letter and use only letters, digits, '-', or '_'."],
    ["codex_work", "An instance named 'codex_work' already exists."],
    ["codex-home_2", undefined],
  ])("%j: %j", (id, error) => {
    expect(validateInstanceId(id, ["codex_work"])).toBe(error);
  });

  it("blocks every move past Identity with a bad id, and never a backward one", () => {
    const bad = "Instance ID is required.";
    expect(resolveWizardNavigation(0, 2, 3, bad)).toEqual({ kind: "blocked", step: 1, error: bad });
    expect(resolveWizardNavigation(1, 2, 3, bad)).toEqual({ kind: "blocked", step: 1, error: bad });
    expect(resolveWizardNavigation(2, 0, 3, bad)).toEqual({ kind: "navigate", step: 0 });
    expect(resolveWizardNavigation(0, 9, 3, undefined)).toEqual({ kind: "navigate", step: 2 });
  });

  it("adds only the keys it was given", () => {
    expect(buildAddedProviderInstance("codex", "  ", undefined, {})).toEqual({ driver: "codex", enabled: true });
    expect(buildAddedProviderInstance("codex", " Work ", "#16a34a", { homePath: "~/w" })).toEqual({
      driver: "codex",
      enabled: true,
      displayName: "Work",
      accentColor: "#16a34a",
      config: { homePath: "~/w" },
    });
    expect(slugifyInstanceLabel("  Ünïcode  Box ")).toBe("n_code_box");
  });
});

describe("environment variable rows", () => {
  const stored = makeEnvironmentDraftRow({ name: "API_KEY", value: "", sensitive: true, valueRedacted: true }, 0);

  it("keeps a concealed stored secret when Sensitive is switched off, until a new value is typed", () => {
    const off = sensitivityPatch(stored, false);
    expect(holdsConcealedValue(off)).toBe(true);
    expect(publishEnvironmentDraftRows([off])).toEqual([{ name: "API_KEY", value: "", sensitive: false, valueRedacted: true }]);
    const typed = patchEnvironmentDraftRow([off], off.id, { value: "new-secret" });
    expect(publishEnvironmentDraftRows(typed)).toEqual([{ name: "API_KEY", value: "new-secret", sensitive: false, valueRedacted: false }]);
  });

  it("voids publication while a row with content lacks a valid name, and skips a blank new row", () => {
    const valueOnly = { ...newEnvironmentDraftRow(), value: "x" };
    expect(publishEnvironmentDraftRows([stored, valueOnly])).toBeNull();
    expect(publishEnvironmentDraftRows([stored, { ...newEnvironmentDraftRow(), name: "9BAD" }])).toBeNull();
    expect(publishEnvironmentDraftRows([{ ...stored, name: " TOKEN " }, newEnvironmentDraftRow()])).toEqual([
      { name: "TOKEN", value: "", sensitive: true, valueRedacted: true },
    ]);
  });

  it("draws the same look-alike for one value and keeps its separators", () => {
    const shown = redactedPlaceholder("jane.doe@example.com");
    expect(shown).toBe(redactedPlaceholder("jane.doe@example.com"));
    expect(shown).toHaveLength("jane.doe@example.com".length);
    expect([...shown].map((char, at) => ("@.-_".includes(char) ? `${at}${char}` : "")).join("")).toBe("4.8@16.");
    expect(shown).not.toContain("jane");
    expect(shown).toMatch(/^[a-z2-9@.]+$/u);
  });
});

describe("the models section", () => {
  const live = [
    { slug: "gpt-5.6-sol", name: "Sol", isCustom: false, capabilities: null },
    { slug: "mine", name: "Mine (live)", isCustom: true, capabilities: null },
    { slug: "stale", name: "Stale", isCustom: true, capabilities: null },
  ];

  it("takes built-ins from the snapshot and custom rows from the config", () => {
    expect(deriveProviderModelsForDisplay(live, ["mine", "later"]).map((model) => model.name)).toEqual(["Sol", "Mine (live)", "later"]);
    expect(deriveProviderModelsForDisplay(undefined, ["later"])).toEqual([{ slug: "later", name: "later", isCustom: true, capabilities: null }]);
  });

  it.each([
    ["   ", "Enter a model slug."],
    ["gpt-5.6-sol", "That model is already built in."],
    ["x".repeat(257), "Model slugs must be 256 characters or less."],
    ["mine", "That custom model is already saved."],
  ])("refuses %j", (input, error) => {
    expect(validateCustomModel(input, deriveProviderModelsForDisplay(live, ["mine"]), ["mine"])).toEqual({ error });
  });

  it("accepts 256 characters, trimmed", () => {
    expect(validateCustomModel(` ${"x".repeat(256)} `, [], [])).toEqual({ slug: "x".repeat(256) });
  });

  it("writes an explicitly empty custom list, and moves only within a favourite group", () => {
    expect(withCustomModels({ driver: "codex" } as ProviderInstanceConfig, [])).toEqual({ driver: "codex", config: { customModels: [] } });
    const favorites = new Set(["A", "B"]);
    expect(moveModel(["A", "B", "C", "D"], favorites, "B", 1)).toBeNull();
    expect(moveModel(["A", "B", "C", "D"], favorites, "C", -1)).toBeNull();
    expect(moveModel(["A", "B", "C", "D"], favorites, "D", -1)).toEqual(["A", "B", "D", "C"]);
  });
});

describe("the driver settings form", () => {
  it("lists the shipped drivers' visible fields in their order", () => {
    expect(deriveProviderSettingsFields(DRIVER_OPTION_BY_VALUE["codex"]!).map((field) => [field.label, field.placeholder])).toEqual([
      ["Binary path", "codex"],
      ["CODEX_HOME path", "~/.codex"],
      ["Shadow home path", "~/.codex-kavricode/personal"],
      ["Launch arguments", undefined],
    ]);
    expect(deriveProviderSettingsFields(DRIVER_OPTION_BY_VALUE["claudeAgent"]!).map((field) => field.key)).toEqual(["binaryPath", "homePath", "launchArgs"]);
  });

  it("drops an emptied omit field, keeps typed blanks, and starts from nothing for a non-record config", () => {
    const [binary] = deriveProviderSettingsFields(DRIVER_OPTION_BY_VALUE["codex"]!);
    expect(nextProviderConfigWithFieldValue({ binaryPath: "x" }, binary!, "  ")).toBeUndefined();
    expect(nextProviderConfigWithFieldValue("junk", binary!, " /opt/codex ")).toEqual({ binaryPath: " /opt/codex " });
    expect(nextProviderConfigWithFieldValue({}, { ...binary!, clearWhenEmpty: "persist" }, "")).toEqual({ binaryPath: "" });
  });

  it.each(["#2563eb", "#16a34a", "#ff0000", "#000000", "#ffffff", "#7c3aed"])("round-trips %s through HSV", (hex) => {
    expect(hsvToHex(hexToHsv(hex))).toBe(hex);
  });
});

describe("the page's rows and patches", () => {
  const settings = {
    ...DEFAULT_UNIFIED_SETTINGS,
    providerInstances: { codex_work: { driver: "codex" }, other_x: { driver: "openrouter" }, claudeAgent: { driver: "claudeAgent", displayName: "Mine" } },
  } as never as typeof DEFAULT_UNIFIED_SETTINGS;

  it("puts default slots first, their customs after, unshipped drivers last", () => {
    expect(buildProviderInstanceRows(settings).map((row) => [row.instanceId, row.isDefault, row.isDirty])).toEqual([
      ["codex", true, false],
      ["codex_work", false, undefined],
      ["claudeAgent", true, true],
      ["other_x", false, undefined],
    ]);
    expect(buildProviderInstanceRows({ providers: {} as never, providerInstances: { codex_work: { driver: "codex" } } as never }).map((row) => row.instanceId)).toEqual(["codex_work"]);
  });

  it("resets the text generation selection only when its own instance is turned off", () => {
    const rows = buildProviderInstanceRows(settings);
    const work = rows[1]!;
    const off = providerInstanceEditPatch(settings, work, { ...work.instance, enabled: false }, "codex_work");
    expect(off.textGenerationModelSelection).toEqual(DEFAULT_SERVER_SETTINGS.textGenerationModelSelection);
    expect(off.providerInstances).toMatchObject({ codex_work: { driver: "codex", enabled: false }, other_x: { driver: "openrouter" } });
    expect(providerInstanceEditPatch(settings, work, { ...work.instance, enabled: false }, "codex")).not.toHaveProperty("textGenerationModelSelection");
    const legacyDefault = providerInstanceEditPatch(settings, rows[0]!, { ...rows[0]!.instance, displayName: "Home" }, null);
    expect(legacyDefault.providers?.codex).toEqual(DEFAULT_SERVER_SETTINGS.providers.codex);
    expect(withDisplayName({ driver: "codex", displayName: "x" } as ProviderInstanceConfig, "  ")).toEqual({ driver: "codex" });
  });

  it("cleans preference lists and drops an instance left with none", () => {
    const base = { ...settings, providerModelPreferences: { codex: { hiddenModels: ["a"], modelOrder: [] } } } as never as typeof DEFAULT_UNIFIED_SETTINGS;
    expect(providerModelPreferencesPatch(base, "codex", { hiddenModels: [" ", "b", "b "], modelOrder: [] }).providerModelPreferences).toEqual({ codex: { hiddenModels: ["b"], modelOrder: [] } });
    expect(providerModelPreferencesPatch(base, "codex", { hiddenModels: [], modelOrder: [""] }).providerModelPreferences).toEqual({});
    const favorites = { favorites: [{ provider: "codex", model: "a" }, { provider: "claudeAgent", model: "c" }, { provider: "codex", model: "b" }] } as never;
    expect(providerFavoriteModelsPatch(favorites, "codex", ["b", "a", "b"]).favorites).toEqual([
      { provider: "claudeAgent", model: "c" },
      { provider: "codex", model: "b" },
      { provider: "codex", model: "a" },
    ]);
  });
});

describe("device access", () => {
  it.each([
    ["no session while fetching", null, true, false, "pending"],
    ["a failed fetch is no refusal", null, false, true, "granted"],
    ["no session otherwise", null, false, false, "denied"],
    ["not authenticated", { authenticated: false }, false, false, "denied"],
    ["no scopes reported", { authenticated: true }, false, false, "granted"],
    ["scopes without operate", { authenticated: true, scopes: ["orchestration:read"] }, false, false, "denied"],
    ["scopes with operate", { authenticated: true, scopes: ["orchestration:operate"] }, true, false, "granted"],
    // A paired browser with operate edits its server's providers as the access classification says.
    ["a paired session with operate", { authenticated: true, scopes: ["orchestration:operate"], expiresAt: "2026-12-31T00:00:00.000Z" }, false, false, "granted"],
    ["a paired session without scopes", { authenticated: true, expiresAt: "2026-12-31T00:00:00.000Z" }, false, false, "granted"],
  ] as const)("%s", (_, session, pending, failed, expected) => {
    expect(resolveRemoteOperateAccess(session, pending, failed)).toBe(expected);
  });

  // What only the owner changes (the programs, their folders, arguments and environment): the owner's token, which never
  // expires, and the owner's own device over SSH, which the server marks; never a session paired by a link.
  it.each([
    ["the owner's token", { authenticated: true, scopes: ["orchestration:operate"] }, "granted"],
    ["a paired session", { authenticated: true, scopes: ["orchestration:operate"], expiresAt: "2026-12-31T00:00:00.000Z" }, "denied"],
    ["the owner's own device", { authenticated: true, scopes: ["orchestration:operate"], expiresAt: "2026-12-31T00:00:00.000Z", ownerDevice: true }, "granted"],
    ["the owner's own device without operate", { authenticated: true, scopes: ["orchestration:read"], expiresAt: "2026-12-31T00:00:00.000Z", ownerDevice: true }, "denied"],
    ["a session marked not the owner's", { authenticated: true, scopes: ["orchestration:operate"], expiresAt: "2026-12-31T00:00:00.000Z", ownerDevice: false }, "denied"],
    ["not authenticated", { authenticated: false, ownerDevice: true }, "denied"],
  ] as const)("owner-only changes: %s", (_, session, expected) => {
    expect(resolveRemoteOperateAccess(session, false, false, true)).toBe(expected);
  });

  it.each([
    ["error", true, "granted", { kind: "error" }],
    ["reconnecting", true, "granted", { kind: "unavailable" }],
    ["connected", false, "granted", { kind: "loading", reason: "config" }],
    ["connected", true, "pending", { kind: "loading", reason: "permissions" }],
    ["connected", true, "denied", { kind: "read-only" }],
    ["connected", true, "granted", { kind: "editable" }],
  ] as const)("%s, config %s, %s", (phase, hasConfig, operate, expected) => {
    expect(classifyProviderEnvironmentAccess(phase, hasConfig, operate)).toEqual(expected);
  });

  it("keeps the pick while its device is away, and returns to it", () => {
    const devices = [{ environmentId: "primary", label: "This Mac" }];
    expect(resolveSelectedProviderEnvironmentId(devices, "remote", "primary")).toBe("primary");
    expect(resolveSelectedProviderEnvironmentId([...devices, { environmentId: "remote", label: "Box" }], "remote", "primary")).toBe("remote");
  });
});

describe("a provider card's status line", () => {
  it("waits for a snapshot only until the server's list has come; after that a missing one is not found", () => {
    expect(getProviderSummary(undefined).headline).toBe("Checking provider status");
    expect(getProviderSummary(undefined, true)).toEqual({ headline: "Not found", detail: "The server reports no usable CLI for this provider: install it on the server's PATH." });
  });
});
