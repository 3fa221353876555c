import { AVAILABLE_CONNECTION_STATE, ConnectionBlockedError, ConnectionTransientError, PAIR_AGAIN_TEXT, type SupervisorConnectionState } from "@kavri/client-runtime";
import { describe, expect, it, vi } from "vitest";
import {
  buildBackgroundLivenessNotification,
  buildQlixGuardNotification,
  buildSystemNotifications,
  unavailableSendToast,
  collectChatNotifications,
  formatVersionMismatchServerLabel,
  resolveBackgroundLiveness,
  resolveVersionMismatch,
  shouldShowVersionMismatchBanner,
  type AppNotification,
  type SystemNotificationsInput,
  describeUnavailableEnvironment,
} from "./chatNotifications.logic.ts";

const notice = (id: string): AppNotification => ({ id, type: "info", title: id, sticky: true, threadRef: null, actions: [] });

describe("collectChatNotifications", () => {
  it("keeps the fixed order and drops absent notices", () => {
    const list = collectChatNotifications({
      providerStatus: notice("provider"),
      threadError: notice("error"),
      qlixGuard: null,
      claudeCatalog: null,
      system: [notice("environment"), notice("version")],
      backgroundWork: notice("background"),
      woke: notice("woke"),
      branchMismatch: null,
      parked: notice("parked"),
    });
    expect(list.map((entry) => entry.id)).toEqual(["provider", "error", "environment", "version", "background", "woke", "parked"]);
  });
});

describe("pool model guard", () => {
  const account = (id: string, label: string) => ({
    id,
    label,
    plan: null,
    active: id === "a",
    status: "ok",
    error: null,
    fetchedAt: null,
    windows: { fiveHour: null, sevenDay: null, weeklyScoped: null },
  });
  const guard = (switching: boolean, alternative = true) => ({
    readiness: { state: "exhausted" as const, account: account("a", "Work"), scopedModel: "Fable", alternative: alternative ? account("b", "Spare") : null },
    switching,
    switchToAlternative: vi.fn(),
  });

  it("warns until dismissed with a switch to the alternative, and a dismissal silences that account and state only", () => {
    const onDismiss = vi.fn();
    const shown = buildQlixGuardNotification({ guard: guard(false), threadRef: null, dismissed: new Set(), onDismiss })!;
    expect(shown).toMatchObject({ id: "qlix-model-guard:a:exhausted", type: "warning", sticky: true, title: "Work has used its whole Fable allowance" });
    expect(shown.actions.map((action) => [action.label, action.disabled])).toEqual([["Switch to Spare", false]]);
    shown.onDismiss?.();
    expect(onDismiss).toHaveBeenCalledWith("qlix-model-guard:a:exhausted");
    expect(buildQlixGuardNotification({ guard: guard(false), threadRef: null, dismissed: new Set(["qlix-model-guard:a:exhausted"]), onDismiss })).toBeNull();
    expect(buildQlixGuardNotification({ guard: guard(false), threadRef: null, dismissed: new Set(["qlix-model-guard:a:unsupported"]), onDismiss })).not.toBeNull();
  });

  it("reads Switching... while the switch runs and offers no action without an alternative", () => {
    const running = buildQlixGuardNotification({ guard: guard(true), threadRef: null, dismissed: new Set(), onDismiss: vi.fn() })!;
    expect(running.actions[0]).toMatchObject({ label: "Switching...", disabled: true });
    expect(buildQlixGuardNotification({ guard: guard(false, false), threadRef: null, dismissed: new Set(), onDismiss: vi.fn() })!.actions).toEqual([]);
  });
});

describe("background work", () => {
  it("is hidden while a foreground turn runs or without a thread", () => {
    expect(resolveBackgroundLiveness(true, true, "working")).toBeNull();
    expect(resolveBackgroundLiveness(false, false, "working")).toBeNull();
    expect(resolveBackgroundLiveness(false, true, "monitoring")).toBe("monitoring");
  });

  it.each([
    ["working", 2, false, "2 agents working in the background", "Stop"],
    ["working", 1, true, "1 agent working in the background", "Stopping..."],
    ["working", 0, false, "Background work running", "Stop"],
    ["monitoring", 3, false, "Monitoring in the background", "Stop"],
  ] as const)("%s with %i agents", (liveness, count, stopping, title, label) => {
    const built = buildBackgroundLivenessNotification({
      liveness,
      liveAgentCount: count,
      threadId: "t1",
      threadRef: { environmentId: "e", threadId: "t1" },
      isStopping: stopping,
      onStop: vi.fn(),
    });
    expect(built).toMatchObject({ id: "background-liveness:t1", title, actions: [{ id: "stop", label, disabled: stopping }] });
  });
});

describe("version notice", () => {
  it("names the server by the environment only when there are several", () => {
    const base = { environmentId: "env-1", environmentLabel: "Laptop", configLabel: "cfg" };
    expect(formatVersionMismatchServerLabel({ ...base, hasMultipleEnvironments: false })).toBe("server");
    expect(formatVersionMismatchServerLabel({ ...base, hasMultipleEnvironments: true })).toBe("Laptop server");
    expect(formatVersionMismatchServerLabel({ ...base, environmentLabel: null, configLabel: null, hasMultipleEnvironments: true })).toBe("env-1 server");
  });

  it("is a mismatch only for an older server", () => {
    expect(resolveVersionMismatch("1.4.0", "1.3.9")).toEqual({ clientVersion: "1.4.0", serverVersion: "1.3.9" });
    expect(resolveVersionMismatch("1.4.0", "1.4.0")).toBeNull();
    expect(resolveVersionMismatch("1.4.0", "2.0.0")).toBeNull();
    expect(resolveVersionMismatch("1.4.0", "not a version")).toBeNull();
  });

  it("hides a key dismissed here or persisted", () => {
    const base = { hasMismatch: true, dismissalKey: "e:1:0", dismissedKey: null, persisted: false };
    expect(shouldShowVersionMismatchBanner(base)).toBe(true);
    expect(shouldShowVersionMismatchBanner({ ...base, dismissedKey: "e:1:0" })).toBe(false);
    expect(shouldShowVersionMismatchBanner({ ...base, persisted: true })).toBe(false);
    expect(shouldShowVersionMismatchBanner({ ...base, dismissalKey: null })).toBe(false);
  });
});

const base: SystemNotificationsInput = {
  environmentId: "env",
  threadRef: { environmentId: "env", threadId: "t" },
  unavailable: null,
  isReconnecting: false,
  onReconnect: vi.fn(),
  onOpenConnections: vi.fn(),
  mismatch: { clientVersion: "2.0.0", serverVersion: "1.0.0" },
  serverLabel: "server",
  updateState: "idle",
  showVersionNotice: true,
  dismissalKey: "env:2.0.0:1.0.0",
  onDismissVersion: vi.fn(),
};

describe("buildSystemNotifications", () => {
  const reconnecting = { label: "Laptop", phase: "reconnecting", statusTitle: "Reconnecting", error: null };

  it.each([
    ["a first attempt", { phase: "connecting", attempt: 1 }, "connecting", "Connecting to Laptop"],
    ["a back-off between attempts", { phase: "backoff", attempt: 2 }, "reconnecting", "Reconnecting to Laptop"],
  ] as const)("reads the connection as the notice speaks of it: %s", (_name, fields, phase, title) => {
    const state = { ...AVAILABLE_CONNECTION_STATE, desired: true, ...fields } as SupervisorConnectionState;
    const unavailable = describeUnavailableEnvironment(state, "Laptop");
    expect(unavailable?.phase).toBe(phase);
    expect(buildSystemNotifications({ ...base, unavailable })[0]).toMatchObject({ type: "loading", title });
  });

  const blockedBy = (reason: string, detail: string) =>
    ({ ...AVAILABLE_CONNECTION_STATE, desired: true, phase: "blocked", lastFailure: { _tag: "ConnectionBlockedError", reason, detail } }) as unknown as SupervisorConnectionState;

  it("a connection refused for good is an error notice with its reason, and a connected one none", () => {
    const unavailable = describeUnavailableEnvironment(blockedBy("permission", "The environment credential does not grant the required access."), "Laptop");
    const [notice] = buildSystemNotifications({ ...base, mismatch: null, unavailable });
    expect(notice).toMatchObject({ type: "error", description: "The environment credential does not grant the required access." });
    expect(notice!.actions.map((action) => action.id)).toEqual(["reconnect", "connections"]);
    expect(describeUnavailableEnvironment({ ...AVAILABLE_CONNECTION_STATE, phase: "connected" }, "Laptop")).toBeNull();
  });

  it("a pairing the environment refuses says so and how to pair again, offering no reconnect that cannot help", () => {
    const unavailable = describeUnavailableEnvironment(blockedBy("authentication", "The environment credential is invalid."), "Laptop");
    const [notice] = buildSystemNotifications({ ...base, mismatch: null, unavailable });
    expect(notice).toMatchObject({ type: "error", title: "Laptop no longer accepts this device", description: PAIR_AGAIN_TEXT });
    expect(notice!.actions.map((action) => action.id)).toEqual(["connections"]);
  });

  it.each([
    ["reconnecting", { label: "Laptop", phase: "reconnecting", statusTitle: "Reconnecting...", error: null }, "Reconnecting to the environment. Try again once it is connected."],
    ["a refused pairing", { label: "Laptop", phase: "error", statusTitle: "Connection failed", error: "The environment credential is invalid." }, `Laptop no longer accepts this device. ${PAIR_AGAIN_TEXT}`],
    [
      "another failure",
      { label: "Laptop", phase: "error", statusTitle: "Connection failed", error: "The environment endpoint could not be found" },
      "The connection to Laptop failed. The environment endpoint could not be found. Reconnect it from the thread's notice or in Settings → Connections.",
    ],
  ] as const)("a send while %s says why it was not sent and what helps", (_name, unavailable, description) => {
    expect(unavailableSendToast(unavailable)).toEqual({ title: "Not connected: message not sent", description });
  });

  it("folds a reconnect through version skew after a reload into one calm line", () => {
    const list = buildSystemNotifications({ ...base, unavailable: reconnecting });
    expect(list).toEqual([
      expect.objectContaining({
        type: "loading",
        title: "Reconnecting to Laptop",
        description: "It may be finishing an update. One moment.",
        actions: [],
      }),
    ]);
  });

  it("while an update runs and the environment reconnects only the update shows", () => {
    const list = buildSystemNotifications({ ...base, unavailable: reconnecting, updateState: "running" });
    expect(list.map((entry) => [entry.type, entry.title])).toEqual([["loading", "Updating server"]]);
  });

  it("an unavailable environment offers Reconnect and Connections; the version notice follows", () => {
    const list = buildSystemNotifications({
      ...base,
      unavailable: { label: "Laptop", phase: "error", statusTitle: "Error", error: null },
      isReconnecting: true,
    });
    expect(list[0]).toMatchObject({
      type: "error",
      title: "Laptop: Error",
      description: "Reconnect this environment before sending messages or running actions.",
      actions: [expect.objectContaining({ label: "Reconnecting...", disabled: true }), expect.objectContaining({ label: "Connections" })],
    });
    expect(list[1]).toMatchObject({ id: "server-version:env", type: "info", title: "Server update available", description: "server 1.0.0 to 2.0.0" });
  });

  it("an environment without a label raises no environment notice; a failed update cannot be dismissed", () => {
    const list = buildSystemNotifications({ ...base, unavailable: { ...reconnecting, label: "" }, mismatch: null, updateState: "failed" });
    expect(list).toHaveLength(1);
    expect(list[0]).toMatchObject({ type: "error", title: "Could not update server" });
    expect(list[0]?.onDismiss).toBeUndefined();
  });

  it("offers the server update action on the notice, also after a failure, but not while it runs", () => {
    const onClick = vi.fn();
    const updateAction = { label: "Update", onClick };
    const [idle] = buildSystemNotifications({ ...base, updateAction });
    expect(idle?.actions).toEqual([{ id: "update", label: "Update", onClick }]);
    const [failed] = buildSystemNotifications({ ...base, updateAction, updateState: "failed" });
    expect(failed?.actions.map((action) => action.label)).toEqual(["Retry update"]);
    const [running] = buildSystemNotifications({ ...base, updateAction, updateState: "running" });
    expect(running?.actions).toEqual([]);
    const [manual] = buildSystemNotifications({ ...base, updateAction: { label: "Copy update command", onClick } });
    expect(manual?.actions.map((action) => action.label)).toEqual(["Copy update command"]);
    expect(buildSystemNotifications({ ...base, updateAction: null })[0]?.actions).toEqual([]);
  });

  it("puts the live progress behind a disclosure while an update runs or after it failed, never while idle", () => {
    const updateProgress = () => "progress";
    const [idle] = buildSystemNotifications({ ...base, updateProgress });
    expect(idle?.expandableContent).toBeUndefined();
    for (const updateState of ["running", "failed"] as const) {
      const [notice] = buildSystemNotifications({ ...base, updateProgress, updateState });
      expect(notice?.expandableContent).toBe(updateProgress);
      expect(notice?.expandableLabels).toEqual({ expand: "Show progress", collapse: "Hide progress" });
    }
  });
});

describe("describeUnavailableEnvironment", () => {
  const revoked = new ConnectionBlockedError({ reason: "authentication", detail: "The environment credential is invalid." });
  const refused = new ConnectionTransientError({ reason: "network", detail: "Could not reach the server." });
  it.each([
    ["connected", { phase: "connected" }, null],
    ["a revoked session", { phase: "blocked", lastFailure: revoked }, { phase: "error", statusTitle: "Connection failed", error: "The environment credential is invalid." }],
    ["a back-off after a failure", { phase: "backoff", attempt: 2, lastFailure: refused }, { phase: "reconnecting", statusTitle: "Failed to connect. Reconnecting...", error: "Could not reach the server." }],
    ["a first attempt", { phase: "connecting", attempt: 1 }, { phase: "connecting", statusTitle: "Connecting...", error: null }],
    ["an offline network", { phase: "offline" }, { phase: "offline", statusTitle: "Offline", error: null }],
  ] as const)("reads %s as the user's phase with a title", (_name, state, expected) => {
    const unavailable = describeUnavailableEnvironment({ ...AVAILABLE_CONNECTION_STATE, ...state } as never, "vm");
    expect(unavailable).toEqual(expected === null ? null : { label: "vm", ...expected });
  });

  it("titles a revoked environment's notice with a readable status, never undefined", () => {
    const unavailable = describeUnavailableEnvironment({ ...AVAILABLE_CONNECTION_STATE, phase: "blocked", lastFailure: revoked }, "vm");
    const [first] = buildSystemNotifications({ ...base, unavailable, mismatch: null });
    expect(first).toMatchObject({ type: "error", title: "vm no longer accepts this device", description: PAIR_AGAIN_TEXT });
    expect(JSON.stringify(first)).not.toContain("undefined");
  });
});
