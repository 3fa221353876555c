import { Either, Schema } from "effect";
import { describe, expect, it } from "vitest";
import {
  ContextMenuItem,
  DesktopEnvironmentBootstrap,
  DesktopPreviewNavStatus,
  DesktopPreviewRegisterWebviewInputSchema,
  DesktopPreviewTabIdSchema,
  DesktopSshEnvironmentEnsureResultSchema,
  DesktopUpdateState,
  DesktopWslDistro,
  isDesktopSshPasswordPromptCancelled,
  PickFolderOptions,
} from "./desktopBridge.ts";
import { type DesktopBridge, getDesktopBridge, makeLocalApi } from "./desktopBridgeApi.ts";

const accepts = (schema: Schema.Schema<any, any, never>, input: unknown) =>
  Either.isRight(Schema.decodeUnknownEither(schema)(input));

const updateState = {
  enabled: true,
  status: "error",
  channel: "latest",
  currentVersion: "0.1.103",
  hostArch: "x64",
  appArch: "x64",
  runningUnderArm64Translation: false,
  availableVersion: null,
  downloadedVersion: null,
  releaseNotes: [{ version: "0.1.104", items: ["Faster"] }],
  downloadPercent: null,
  checkedAt: null,
  message: "offline",
  errorContext: "check",
  canRetry: true,
};

describe("bridge records", () => {
  it.each<[string, Schema.Schema<any, any, never>, unknown, boolean]>([
    ["a plain tab id", DesktopPreviewTabIdSchema, "tab-1", true],
    ["a tab id with a leading space", DesktopPreviewTabIdSchema, " tab-1", false],
    ["an empty tab id", DesktopPreviewTabIdSchema, "", false],
    ["Idle without further keys", DesktopPreviewNavStatus, { kind: "Idle" }, true],
    ["LoadFailed without code", DesktopPreviewNavStatus, { kind: "LoadFailed", url: "u", title: "t", description: "d" }, false],
    ["empty folder options", PickFolderOptions, {}, true],
    ["a null initial path", PickFolderOptions, { initialPath: null }, true],
    ["a null target environment", PickFolderOptions, { targetEnvironmentId: null }, false],
    ["a bootstrap without distro and token", DesktopEnvironmentBootstrap, { id: "primary", label: "Local", httpBaseUrl: null, wsBaseUrl: null }, true],
    ["a bootstrap without httpBaseUrl", DesktopEnvironmentBootstrap, { id: "primary", label: "Local", wsBaseUrl: null }, false],
    ["an update state with errorContext null", DesktopUpdateState, { ...updateState, errorContext: null }, true],
    ["an update state with errorContext apply", DesktopUpdateState, { ...updateState, errorContext: "apply" }, false],
    ["an update state without canRetry", DesktopUpdateState, { ...updateState, canRetry: undefined }, false],
    ["a WSL version 3", DesktopWslDistro, { name: "Ubuntu", isDefault: true, version: 3 }, false],
    ["a web contents id of 0", DesktopPreviewRegisterWebviewInputSchema, { tabId: "t", webContentsId: 0 }, false],
  ])("%s decodes: %s", (_name, schema, input, ok) => {
    expect(accepts(schema, input)).toBe(ok);
  });

  it("decodes nested menus and keeps the fallback-only keys", () => {
    const menu = {
      id: "a",
      label: "A",
      header: true,
      icon: "star",
      children: [{ id: "b", label: "B", children: [{ id: "c", label: "C", children: [{ id: "d", label: "D" }] }] }],
    };
    expect(Schema.decodeUnknownSync(ContextMenuItem)({ ...menu, extra: 1 })).toEqual(menu);
  });

  it("tells a provisioned bootstrap from a cancelled password prompt", () => {
    const bootstrap = {
      target: { alias: "box", hostname: "box.lan", username: null, port: null },
      httpBaseUrl: "http://127.0.0.1:4100",
      wsBaseUrl: "ws://127.0.0.1:4100",
      pairingToken: null,
    };
    const decode = Schema.decodeUnknownSync(DesktopSshEnvironmentEnsureResultSchema);
    expect(isDesktopSshPasswordPromptCancelled(decode(bootstrap))).toBe(false);
    expect(isDesktopSshPasswordPromptCancelled(decode({ type: "ssh-password-prompt-cancelled", message: "" }))).toBe(true);
    expect(accepts(DesktopSshEnvironmentEnsureResultSchema, { type: "something-else", message: "" })).toBe(false);
  });
});

describe("LocalApi", () => {
  const bridgeOpening = (opened: boolean) => ({ openExternal: async () => opened }) as unknown as DesktopBridge;

  it("finds the injected bridge only where the shell put one", () => {
    expect(getDesktopBridge()).toBeUndefined();
    const bridge = bridgeOpening(true);
    (globalThis as { desktopBridge?: DesktopBridge }).desktopBridge = bridge;
    try {
      expect(getDesktopBridge()).toBe(bridge);
    } finally {
      delete (globalThis as { desktopBridge?: DesktopBridge }).desktopBridge;
    }
  });

  it("turns a link the bridge could not open into a failure", async () => {
    await expect(makeLocalApi(bridgeOpening(false)).shell.openExternal("https://x")).rejects.toThrow("Unable to open link.");
    await expect(makeLocalApi(bridgeOpening(true)).shell.openExternal("https://x")).resolves.toBeUndefined();
  });
});
