import { Exit } from "effect";
import { createRoot, createSignal } from "solid-js";
import { describe, expect, test, vi } from "vitest";
import type { ClaudeModelCatalogReport } from "@kavri/contracts";
import type { AppNotification } from "./chatNotifications.logic.ts";
import { createActiveProviderStatus, createChatNotifications } from "./createChatNotifications.ts";
import type { ProviderStatusLike } from "./providerStatusBanner.logic.ts";
import type { ThreadParkingApi } from "./createThreadParking.ts";

const parkedNotice: AppNotification = { id: "thread-snoozed:a", type: "info", title: "This thread is snoozed", sticky: true, threadRef: null, actions: [] };
const parking = { wokeThreadNotification: () => null, parkedThreadNotification: () => parkedNotice } as unknown as ThreadParkingApi;

const catalogReport = {
  version: 1,
  source: "remote",
  error: null,
  fetchedAt: null,
  catalogVersion: 3,
  issuedAt: null,
  expiresAt: null,
  installedCliVersion: null,
  models: [],
  aliases: {},
  vocabulary: { effortLevels: [], thinkingModes: [] },
  drift: {
    newModels: ["claude-next"],
    retiredModels: [],
    unknownFamilies: [],
    unknownEffortLevels: [],
    unknownThinkingModes: [],
    capabilityMismatches: [],
    cliOnlyModels: [],
    modelsNeedingNewerCli: [],
  },
} as unknown as ClaudeModelCatalogReport;

const setup = (serverUpdate?: { readonly capability: "respawn" | "desktop-managed" | null; readonly services: Parameters<typeof createChatNotifications>[1]["serverUpdate"] }) => {
  const [threadId, setThreadId] = createSignal("a");
  const [catalog, setCatalog] = createSignal<ClaudeModelCatalogReport | null>(null);
  const [providerStatus, setProviderStatus] = createSignal<ProviderStatusLike | null>(null);
  const routes: string[] = [];
  const [liveness, setLiveness] = createSignal<"working" | null>("working");
  const [error, setError] = createSignal<string | null>(null);
  const interrupts: Array<(result: Exit.Exit<unknown, unknown>) => void> = [];
  const synced: Array<ReadonlyArray<string>> = [];
  const setThreadError = vi.fn((_id: string | null, text: string | null) => setError(text));
  const api = createRoot(() =>
    createChatNotifications(
      {
        environmentId: "env",
        get activeThread() {
          return { id: threadId(), session: null };
        },
        get activeThreadRef() {
          return { environmentId: "env", threadId: threadId() };
        },
        get backgroundLiveness() {
          return liveness();
        },
        environmentCount: 1,
        environmentLabel: "Laptop",
        unavailableEnvironment: null,
        clientVersion: "2.0.0",
        serverVersion: "1.0.0",
        configLabel: null,
        updateState: "idle",
        serverSelfUpdate: serverUpdate?.capability ?? null,
        dismissedVersionMismatchKeys: [],
        get threadError() {
          return error();
        },
        setThreadError,
        isWorking: false,
        liveAgentCount: 2,
        parking,
        get claudeCatalog() {
          return catalog();
        },
        get activeProviderStatus() {
          return providerStatus();
        },
      },
      {
        interrupt: () => new Promise((resolve) => interrupts.push(resolve)),
        reconnect: async () => Exit.void,
        dismissVersionMismatch: () => undefined,
        navigate: (route) => void routes.push(route),
        errorToast: () => undefined,
        sink: { sync: (list) => synced.push(list.map((notice) => notice.id)), dispose: () => undefined },
        ...(serverUpdate?.services ? { serverUpdate: serverUpdate.services } : {}),
      },
    ),
  );
  return { api, setThreadId, setLiveness, setError, interrupts, synced, setThreadError, setCatalog, routes, setProviderStatus };
};

const versionNotice = (api: ReturnType<typeof setup>["api"]) => api.appNotifications().find((notice) => notice.id === "server-version:env");

describe("the version notice's server update", () => {
  const services = () => {
    const toasts: Array<{ type: string; title: string; description: string }> = [];
    const copied: string[] = [];
    const updates: string[] = [];
    return {
      toasts,
      copied,
      updates,
      services: {
        updateServer: async (environmentId: string, targetVersion: string) => (updates.push(`${environmentId} ${targetVersion}`), { kind: "success" as const, version: targetVersion }),
        copyText: async (text: string) => void copied.push(text),
        toast: (toast: { type: string; title: string; description: string }) => void toasts.push(toast),
      },
    };
  };

  test("a server that updates itself is updated from the notice, once however often it is pressed", async () => {
    const run = services();
    const { api } = setup({ capability: "respawn", services: run.services });
    const action = versionNotice(api)!.actions[0]!;
    expect(action.label).toBe("Update & restart");
    action.onClick();
    action.onClick();
    await vi.waitFor(() => expect(run.toasts).toHaveLength(1));
    expect(run.updates).toEqual(["env 2.0.0"]);
    expect(run.toasts[0]).toEqual({ type: "success", title: "server updated", description: "Reconnected on kavricode@2.0.0." });
  });

  test("a server without self-update offers its command to copy; a desktop-managed one offers nothing", async () => {
    const run = services();
    const { api } = setup({ capability: null, services: run.services });
    const action = versionNotice(api)!.actions[0]!;
    expect(action.label).toBe("Copy update command");
    action.onClick();
    await vi.waitFor(() => expect(run.toasts).toHaveLength(1));
    expect(run.copied).toEqual(["npx kavricode@2.0.0"]);
    expect(run.toasts[0]).toEqual({ type: "success", title: "Update command copied", description: "Run `npx kavricode@2.0.0` on server to update it." });
    expect(versionNotice(setup({ capability: "desktop-managed", services: services().services }).api)!.actions).toEqual([]);
  });
});

describe("createChatNotifications", () => {
  test("an unauthenticated active provider comes first and says so; dismissed, it stays away until the problem recurs", () => {
    const { api, setProviderStatus, routes } = setup();
    const unauthenticated = { instanceId: "claudeAgent", driver: "claudeAgent", displayName: "Claude", status: "error", auth: { status: "unauthenticated" }, message: null } as unknown as ProviderStatusLike;
    setProviderStatus(unauthenticated);
    const first = api.appNotifications()[0]!;
    expect(first).toMatchObject({ type: "error", title: "Claude is unauthenticated", description: "Sign in via the CLI to authenticate again." });
    first.actions[0]!.onClick();
    expect(routes).toEqual(["/settings/providers"]);
    first.onDismiss!();
    expect(api.appNotifications().some((notice) => notice.id.startsWith("provider-status:"))).toBe(false);
    setProviderStatus({ ...unauthenticated, status: "ready" } as ProviderStatusLike);
    setProviderStatus(unauthenticated);
    expect(api.appNotifications()[0]!.title).toBe("Claude is unauthenticated");
  });

  test("hands the sink the notices in the fixed order", () => {
    const { synced, setError } = setup();
    setError("The agent crashed.");
    expect(synced.at(-1)).toEqual(["thread-error:a", "server-version:env", "background-liveness:a", "thread-snoozed:a"]);
  });

  test("Stop reads Stopping... until the work ends and is enabled again at once on another thread", async () => {
    const { api, setThreadId, setLiveness, interrupts } = setup();
    const stop = () => api.appNotifications().find((notice) => notice.id.startsWith("background-liveness"))?.actions[0];
    expect(api.appNotifications().find((notice) => notice.id === "background-liveness:a")?.title).toBe("2 agents working in the background");
    void api.handleStopBackgroundWork();
    expect(stop()).toMatchObject({ label: "Stopping...", disabled: true });
    interrupts[0]!(Exit.void);
    await Promise.resolve();
    expect(stop()?.label).toBe("Stopping...");
    setThreadId("b");
    expect(stop()).toMatchObject({ label: "Stop", disabled: false });
    setThreadId("a");
    void api.handleStopBackgroundWork();
    setLiveness(null);
    expect(api.isStoppingBackgroundWork()).toBe(false);
  });

  test("raises the Claude catalog notice, opens Providers from it, and stays silent once dismissed, also for a later page", () => {
    localStorage.clear();
    const first = setup();
    first.setCatalog(catalogReport);
    const notice = first.api.appNotifications().find((entry) => entry.id === "claude-catalog:claude-next");
    expect(notice).toMatchObject({ type: "warning", sticky: true, title: "Claude Code knows models KavriCode does not", description: "New model claude-next" });
    notice!.actions[0]!.onClick();
    expect(first.routes).toEqual(["/settings/providers"]);
    notice!.onDismiss!();
    expect(first.api.appNotifications().some((entry) => entry.id.startsWith("claude-catalog:"))).toBe(false);
    const later = setup();
    later.setCatalog({ ...catalogReport, catalogVersion: 4 });
    expect(later.api.appNotifications().some((entry) => entry.id.startsWith("claude-catalog:"))).toBe(false);
  });

  test("a failed stop re-enables Stop and becomes the thread error", async () => {
    const { api, interrupts, setThreadError } = setup();
    void api.handleStopBackgroundWork();
    interrupts[0]!(Exit.fail(new Error("Session is gone.")));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(api.isStoppingBackgroundWork()).toBe(false);
    expect(setThreadError).toHaveBeenCalledWith("a", "Session is gone.");
  });
});

describe("the provider status notice", () => {
  const claude = (status: string, auth = "authenticated", message?: string) =>
    ({ instanceId: "claude", driver: "claudeAgent", displayName: "Claude", status, auth: { status: auth }, ...(message ? { message } : {}) }) as unknown as ProviderStatusLike;

  test("leads the list while the provider has a problem, opens the provider settings, and a dismissal lasts until it is healthy again", () => {
    const { api, setProviderStatus, routes } = setup();
    expect(api.appNotifications().some((notice) => notice.id.startsWith("provider-status:"))).toBe(false);
    setProviderStatus(claude("error", "unauthenticated"));
    const first = api.appNotifications()[0]!;
    expect(first).toMatchObject({ type: "error", title: "Claude is unauthenticated", description: "Sign in via the CLI to authenticate again.", allowCopy: true, threadRef: null });
    expect(api.visibleProviderStatus()).toMatchObject({ instanceId: "claude" });
    first.actions.find((action) => action.id === "providers")!.onClick();
    expect(routes).toEqual(["/settings/providers"]);

    first.onDismiss!();
    expect(api.appNotifications().some((notice) => notice.id.startsWith("provider-status:"))).toBe(false);
    expect(api.visibleProviderStatus()).toBeNull();
    // The same problem after the provider was ready again shows again; a limited provider is a warning.
    setProviderStatus(claude("ready"));
    setProviderStatus(claude("error", "unauthenticated"));
    expect(api.appNotifications()[0]!.id).toBe(first.id);
    setProviderStatus(claude("warning", "authenticated", "Rate limited"));
    expect(api.appNotifications()[0]).toMatchObject({ type: "warning", title: "Claude provider status", description: "Rate limited" });
  });

  test("describes the picker's instance when a provider has it, else the session's, the thread's, the project's, else the driver's default", () => {
    const providers = ["claude", "claude_work", "codex"].map((instanceId) => ({ instanceId }) as never);
    const resolve = (input: { picker?: string; session?: string; thread?: string; project?: string; driver?: string }) =>
      createRoot(() =>
        createActiveProviderStatus({
          providers: () => providers,
          selectedProviderInstanceId: () => input.picker ?? null,
          thread: () => ({ session: input.session ? { providerInstanceId: input.session } : null, modelSelection: input.thread ? { instanceId: input.thread } : null }),
          projectDefaultInstanceId: () => input.project ?? null,
          selectedDriver: () => input.driver ?? null,
        })(),
      )?.instanceId ?? null;
    expect(resolve({ picker: "claude_work", session: "codex" })).toBe("claude_work");
    expect(resolve({ picker: "gone", session: "codex", thread: "claude" })).toBe("codex");
    expect(resolve({ thread: "claude_work", project: "codex" })).toBe("claude_work");
    expect(resolve({ project: "codex" })).toBe("codex");
    expect(resolve({ driver: "claude" })).toBe("claude");
    // a custom instance the server does not list has no status, rather than the default instance's
    expect(resolve({ thread: "claude_personal", driver: "claude" })).toBeNull();
  });
});
