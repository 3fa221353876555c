import { Either, Option, Schema } from "effect";
import { describe, expect, it } from "vitest";
import { DEFAULT_SERVER_SETTINGS, ServerSettings } from "./settings.ts";
import {
  isProviderAvailable,
  ServerConfig,
  ServerProvider,
  ServerProviderUpdateError,
  ServerProviderVersionAdvisory,
  ServerSelfUpdateError,
  ServerTraceDiagnosticsResult,
} from "./serverConfig.ts";

const provider = {
  instanceId: "codex",
  driver: "codex",
  enabled: true,
  installed: true,
  version: "1.2.3",
  status: "ready",
  auth: { status: "authenticated" },
  checkedAt: "2024-01-31T12:00:00.000Z",
  models: [],
};
const config = (extra: Record<string, unknown>) => ({
  environment: {
    environmentId: "env-1",
    label: "Laptop",
    platform: { os: "linux", arch: "x64" },
    serverVersion: "0.1.103",
    capabilities: {},
  },
  auth: {
    policy: "remote-reachable",
    bootstrapMethods: ["one-time-token"],
    sessionMethods: ["bearer-access-token"],
    sessionCookieName: "kavricode_session",
  },
  cwd: "/home/u",
  keybindingsConfigPath: "/state/keybindings.json",
  keybindings: [],
  issues: [],
  providers: [provider],
  availableEditors: [],
  observability: {
    logsDirectoryPath: "/state/logs",
    localTracingEnabled: true,
    otlpTracesEnabled: false,
    otlpMetricsEnabled: false,
  },
  settings: Schema.encodeSync(ServerSettings)(DEFAULT_SERVER_SETTINGS),
  ...extra,
});
const decodeConfig = Schema.decodeUnknownEither(ServerConfig);

describe("ServerConfig", () => {
  it("drops a provider with an unknown status and an unknown editor but keeps the rest", () => {
    const decoded = Schema.decodeUnknownSync(ServerConfig)(
      config({
        providers: [provider, { ...provider, instanceId: "codex_2", status: "paused" }],
        availableEditors: ["vscode", "some-new-editor"],
        issues: [{ kind: "keybindings.malformed-config", message: "bad" }, { kind: "future.kind", message: "x" }],
      }),
    );
    expect(decoded.providers.map((p) => p.instanceId)).toEqual(["codex"]);
    expect(decoded.availableEditors).toEqual(["vscode"]);
    expect(decoded.issues).toHaveLength(1);
  });

  it.each([
    ["an update output of 10,000 characters", "x".repeat(10_000), true],
    ["an update output of 10,001 characters", "x".repeat(10_001), false],
  ])("with %s in a provider decodes: %s", (_name, output, ok) => {
    const updateState = { status: "failed", startedAt: null, finishedAt: null, message: null, output };
    const decoded = Schema.decodeUnknownEither(ServerProvider)({ ...provider, updateState });
    expect(Either.isRight(decoded)).toBe(ok);
  });

  it("refuses a whole configuration whose required key is ill-typed", () => {
    expect(Either.isLeft(decodeConfig(config({ cwd: 5 })))).toBe(true);
    expect(Either.isRight(decodeConfig(config({})))).toBe(true);
  });
});

describe("ServerProvider", () => {
  it("defaults its command and skill lists and counts as available without availability", () => {
    const decoded = Schema.decodeUnknownSync(ServerProvider)(provider);
    expect(decoded.slashCommands).toEqual([]);
    expect(decoded.skills).toEqual([]);
    expect(isProviderAvailable(decoded)).toBe(true);
    expect(isProviderAvailable({ availability: "unavailable" })).toBe(false);
  });

  it.each([
    [{}, true],
    [{ canUpdate: null }, false],
  ])("version advisory with %o decodes: %s", (extra, ok) => {
    const advisory = {
      status: "behind_latest",
      currentVersion: "1",
      latestVersion: "2",
      updateCommand: null,
      checkedAt: null,
      message: null,
      ...extra,
    };
    const decoded = Schema.decodeUnknownEither(ServerProviderVersionAdvisory)(advisory);
    expect(Either.isRight(decoded)).toBe(ok);
    if (Either.isRight(decoded)) expect(decoded.right.canUpdate).toBe(false);
  });
});

describe("trace diagnostics", () => {
  const result = {
    traceFilePath: "/t",
    scannedFilePaths: [],
    readAt: "2024-01-31T12:00:00Z",
    recordCount: 0,
    parseErrorCount: 0,
    firstSpanAt: { _tag: "None" },
    lastSpanAt: { _tag: "Some", value: "2024-01-31T12:00:00+01:00" },
    failureCount: 0,
    interruptionCount: 0,
    slowSpanThresholdMs: 500,
    slowSpanCount: 0,
    logLevelCounts: { " info ": 3 },
    topSpansByCount: [],
    slowestSpans: [],
    commonFailures: [],
    latestFailures: [],
    latestWarningAndErrorLogs: [],
    partialFailure: { _tag: "None" },
    error: { _tag: "None" },
  };

  it("reads options and UTC times and writes times with three fraction digits", () => {
    const decoded = Schema.decodeUnknownSync(ServerTraceDiagnosticsResult)(result);
    expect(Option.isNone(decoded.firstSpanAt)).toBe(true);
    const encoded = Schema.encodeSync(ServerTraceDiagnosticsResult)(decoded);
    expect(encoded.readAt).toBe("2024-01-31T12:00:00.000Z");
    expect(encoded.lastSpanAt).toEqual({ _tag: "Some", value: "2024-01-31T11:00:00.000Z" });
    expect(encoded.logLevelCounts).toEqual({ info: 3 });
  });

  it("refuses an absent option key", () => {
    const { firstSpanAt: _, ...withoutFirst } = result;
    expect(Either.isLeft(Schema.decodeUnknownEither(ServerTraceDiagnosticsResult)(withoutFirst))).toBe(true);
  });
});

describe("update errors", () => {
  it("format their messages", () => {
    const update = Schema.decodeUnknownSync(ServerProviderUpdateError)({
      _tag: "ServerProviderUpdateError",
      provider: "codex",
      reason: "npm not found",
    });
    expect(update.message).toBe("Provider update failed for codex: npm not found");
    expect(new ServerSelfUpdateError({ reason: "timeout" }).message).toBe("Server update failed: timeout");
  });
});
