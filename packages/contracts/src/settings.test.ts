import { Either, Schema } from "effect";
import { describe, expect, it } from "vitest";
import {
  applyClientSettingsPatch,
  applyServerSettingsPatch,
  ClaudeSettings,
  ClientSettings,
  CodexSettings,
  DEFAULT_CLIENT_SETTINGS,
  DEFAULT_SERVER_SETTINGS,
  DEFAULT_UNIFIED_SETTINGS,
  getProviderSettingsFormAnnotation,
  getProviderSettingsOrder,
  ServerSettings,
  ServerSettingsError,
  ServerSettingsPatch,
  splitUnifiedSettingsPatch,
} from "./settings.ts";

const accepts = (schema: Schema.Schema<any, any, never>, input: unknown) =>
  Either.isRight(Schema.decodeUnknownEither(schema)(input));

describe("client settings", () => {
  it("decodes {} to the documented defaults", () => {
    expect(Object.keys(DEFAULT_CLIENT_SETTINGS)).toHaveLength(70);
    expect(DEFAULT_CLIENT_SETTINGS).toMatchObject({
      sidebarThreadPreviewCount: 6,
      sidebarAutoSettleAfterDays: 3,
      glassOpacity: 80,
      previewPanelWidth: null,
      preferredEditor: null,
      qlixUsageWarningThreshold: 80,
      qlixUsageCriticalThreshold: 95,
      fontFamilyCode: "",
      theme: { configuredByUser: false, preference: "system", appearanceMode: "system", halves: null, customThemes: [] },
      turnCompletionChimeVolume: 100,
    });
  });

  it.each([
    [{ glassOpacity: 39 }, false],
    [{ glassOpacity: 80.5 }, false],
    [{ glassOpacity: 40 }, true],
    [{ sidebarAutoSettleAfterDays: 2.5 }, true],
    [{ sidebarAutoSettleAfterDays: null }, true],
    [{ sidebarThreadPreviewCount: 16 }, false],
    [{ fontFamilyCode: "x".repeat(200) }, true],
    [{ fontFamilyCode: "x".repeat(201) }, false],
    [{ previewPanelWidth: null }, true],
    [{ preferredEditor: "zed" }, true],
    [{ preferredEditor: "notepad" }, false],
    [{ qlixShowPace: null }, false],
  ])("decoding %o succeeds: %s", (input, ok) => {
    expect(accepts(ClientSettings, input)).toBe(ok);
  });

  it("keeps a null auto-settle off and drops unlisted keys", () => {
    const decoded = Schema.decodeUnknownSync(ClientSettings)({ sidebarAutoSettleAfterDays: null, somethingNew: 1 });
    expect(decoded.sidebarAutoSettleAfterDays).toBeNull();
    expect("somethingNew" in decoded).toBe(false);
  });

  it("reads a chime sound id it does not know", () => {
    const decoded = Schema.decodeUnknownSync(ClientSettings)({ turnCompletionChimeSound: { selection: "some-future-id" } });
    expect(decoded.turnCompletionChimeSound).toEqual({ selection: "some-future-id", custom: null });
  });

  it("applies a patch by replacing each given key whole", () => {
    const next = applyClientSettingsPatch(DEFAULT_CLIENT_SETTINGS, { glassOpacity: 55, favorites: [] });
    expect(next).toEqual({ ...DEFAULT_CLIENT_SETTINGS, glassOpacity: 55 });
  });
});

describe("server settings", () => {
  it("decodes {} to the documented defaults", () => {
    expect(DEFAULT_SERVER_SETTINGS.providers.codex.binaryPath).toBe("codex");
    expect(DEFAULT_SERVER_SETTINGS.providers.claudeAgent.binaryPath).toBe("claude");
    expect(DEFAULT_SERVER_SETTINGS.backgroundActivity).toEqual({ schemaVersion: 1, profile: "balanced", overrides: {} });
    expect(DEFAULT_SERVER_SETTINGS.enableAssistantStreaming).toBe(false);
    expect(DEFAULT_SERVER_SETTINGS.automaticGitFetchInterval).toBe(30000);
    expect(DEFAULT_SERVER_SETTINGS.providerHealthRefreshInterval).toBe(300000);
    expect(DEFAULT_SERVER_SETTINGS.sourceControlWriterModelSelection).toBeNull();
    // Claude's, since only the Claude CLI writes commit messages.
    expect(Schema.encodeSync(ServerSettings)(DEFAULT_SERVER_SETTINGS).textGenerationModelSelection).toEqual({
      instanceId: "claudeAgent",
      model: "claude-haiku-4-5",
    });
  });

  it.each([
    [(input: unknown) => Schema.decodeUnknownSync(CodexSettings)(input), "codex"],
    [(input: unknown) => Schema.decodeUnknownSync(ClaudeSettings)(input), "claude"],
  ] as const)("reads a blank binary path as the fallback %#", (decode, fallback) => {
    expect(decode({ binaryPath: "   " }).binaryPath).toBe(fallback);
    expect(decode({ binaryPath: " /opt/bin/x " }).binaryPath).toBe("/opt/bin/x");
  });

  it("keeps an empty binary path in a patch", () => {
    const patch = Schema.decodeUnknownSync(ServerSettingsPatch)({ providers: { codex: { binaryPath: "  " } } });
    expect(patch).toEqual({ providers: { codex: { binaryPath: "" } } });
  });

  it("takes partial records in a patch and either form of model options", () => {
    const patch = Schema.decodeUnknownSync(ServerSettingsPatch)({
      backgroundActivity: { profile: "custom" },
      textGenerationModelSelection: { options: { reasoningEffort: "high" } },
    });
    expect(patch.backgroundActivity).toEqual({ profile: "custom" });
    expect(patch.textGenerationModelSelection?.options).toEqual([{ id: "reasoningEffort", value: "high" }]);
    expect(accepts(ServerSettingsPatch, { sourceControlWriterModelSelection: null })).toBe(true);
  });

  it("applies a patch to the given inner keys only and replaces the instance map whole", () => {
    const current = Schema.decodeUnknownSync(ServerSettings)({
      backgroundActivity: { profile: "performance", overrides: { pauseWhenOnBattery: true } },
      providers: { codex: { binaryPath: "/opt/codex", homePath: "~/.codex" } },
      providerInstances: { codex_work: { driver: "codex" } },
    });
    const patch = Schema.decodeUnknownSync(ServerSettingsPatch)({
      backgroundActivity: { profile: "custom" },
      providers: { codex: { binaryPath: "" } },
      providerInstances: { claude_home: { driver: "claudeAgent" } },
    });
    const next = applyServerSettingsPatch(current, patch);
    expect(next.backgroundActivity).toEqual({ schemaVersion: 1, profile: "custom", overrides: { pauseWhenOnBattery: true } });
    expect(next.providers.codex).toMatchObject({ binaryPath: "codex", homePath: "~/.codex" });
    expect(Object.keys(next.providerInstances)).toEqual(["claude_home"]);
  });

  it("keeps a provider instance of an unknown driver with its own settings", () => {
    const decoded = Schema.decodeUnknownSync(ServerSettings)({
      providerInstances: { future_1: { driver: "future", config: { a: [1] } } },
    });
    expect(Schema.encodeSync(ServerSettings)(decoded).providerInstances).toEqual({
      future_1: { driver: "future", config: { a: [1] } },
    });
  });

  it("carries form metadata for the generic provider form", () => {
    expect(getProviderSettingsOrder(CodexSettings)).toEqual(["binaryPath", "homePath", "shadowHomePath", "launchArgs"]);
    expect(getProviderSettingsOrder(ClaudeSettings)).toEqual(["binaryPath", "homePath", "launchArgs"]);
    expect(getProviderSettingsFormAnnotation(CodexSettings.fields.customModels)).toEqual({ hidden: true });
    expect(getProviderSettingsFormAnnotation(ClaudeSettings.fields.launchArgs)).toEqual({
      placeholder: "e.g. --chrome",
      clearWhenEmpty: "omit",
      choosesProgram: true,
    });
  });

  it("marks every field the server keeps to its owner (program, homes, arguments) as choosing the program", () => {
    const marked = (fields: Record<string, Schema.Struct.Field>) =>
      Object.entries(fields)
        .filter(([, field]) => getProviderSettingsFormAnnotation(field as Schema.Schema.Any)?.choosesProgram === true)
        .map(([key]) => key);
    expect(marked(CodexSettings.fields)).toEqual(["binaryPath", "homePath", "shadowHomePath", "launchArgs"]);
    expect(marked(ClaudeSettings.fields)).toEqual(["binaryPath", "homePath", "launchArgs"]);
  });
});

describe("unified settings", () => {
  it("orders server keys first and splits a patch by owner", () => {
    expect(Object.keys(DEFAULT_UNIFIED_SETTINGS)[0]).toBe("enableAssistantStreaming");
    expect(splitUnifiedSettingsPatch({ glassOpacity: 50, enableAssistantStreaming: true })).toEqual({
      server: { enableAssistantStreaming: true },
      client: { glassOpacity: 50 },
    });
  });
});

describe("ServerSettingsError", () => {
  it.each([
    [{ providerInstanceId: "codex_work" }, "Server settings write-file failed for provider codex_work at C:/s/settings.json."],
    [{}, "Server settings write-file failed at C:/s/settings.json."],
    [
      { providerInstanceId: "codex_work", environmentVariable: "OPENAI_API_KEY" },
      "Server settings write-file failed for provider codex_work and environment variable OPENAI_API_KEY at C:/s/settings.json.",
    ],
  ])("formats %o", (extra, message) => {
    const error = Schema.decodeUnknownSync(ServerSettingsError)({
      _tag: "ServerSettingsError",
      settingsPath: "C:/s/settings.json",
      operation: "write-file",
      cause: null,
      ...extra,
    });
    expect(error.message).toBe(message);
  });

  it("writes an Error cause as name and message with its own cause", () => {
    const error = new ServerSettingsError({
      settingsPath: "/s",
      operation: "read-file",
      cause: new Error("outer", { cause: new TypeError("inner") }),
    });
    expect(Schema.encodeSync(ServerSettingsError)(error).cause).toEqual({
      name: "Error",
      message: "outer",
      cause: { name: "TypeError", message: "inner" },
    });
  });
});
