declare global {
  interface Window {
    /** The thread view's provider notice: its provider's status is set by the check; opened routes are kept. */
    providerNotice: { readonly set: (status: "unauthenticated" | "limited" | "ready") => void; readonly routes: Array<string> };
  }
}

// Update pills in each tone, the desktop pill downloading and ready to restart, the server update's button and
// progress line in each form, and the notices that live in the toast stack (the provider update prompts for several
// programs and for one, a server version notice and the slow-request toast), over fixtures.
import type { DesktopUpdateState, ServerProvider } from "@kavri/contracts";
import { createRoot, createSignal } from "solid-js";
import { DesktopUpdatePill, ProviderUpdatePill } from "../../src/features/updates/SidebarUpdatePills.tsx";
import { followProviderUpdatePrompt } from "../../src/features/updates/providerUpdatePrompt.ts";
import { followSlowRequests } from "../../src/features/notices/SlowRequestToasts.tsx";
import { buildSystemNotifications } from "../../src/features/thread/chatNotifications.logic.ts";
import { createChatNotifications } from "../../src/features/thread/createChatNotifications.ts";
import type { ThreadParkingApi } from "../../src/features/thread/createThreadParking.ts";
import type { ProviderStatusLike } from "../../src/features/thread/providerStatusBanner.logic.ts";
import { createNotificationSync, createToastNotificationSink } from "../../src/features/thread/syncNotifications.ts";
import { resolveVersionMismatch } from "../../src/features/updates/versionSkew.logic.ts";
import { ServerUpdateAction, ServerUpdateProgress } from "../../src/features/updates/ServerUpdateParts.tsx";
import type { ServerUpdateServices } from "../../src/features/updates/serverUpdate.logic.ts";
import { ToastViewports } from "../../src/ui/toast/toast-viewport.tsx";
import { anchoredToastStore, toastManager, toastStore } from "../../src/ui/toast/toast.ts";

const CHECKED = "2026-01-01T09:00:00.000Z";
const provider = (driver: string, latest: string, update: Partial<NonNullable<ServerProvider["updateState"]>> | null, version: string | null = null): ServerProvider =>
  ({
    instanceId: driver,
    driver,
    enabled: true,
    installed: true,
    version,
    status: "ready",
    auth: { status: "authenticated" },
    checkedAt: CHECKED,
    models: [],
    slashCommands: [],
    skills: [],
    versionAdvisory: { status: "behind_latest", currentVersion: "1.0.0", latestVersion: latest, updateCommand: `npm i -g ${driver}`, canUpdate: true, checkedAt: null, message: null },
    ...(update ? { updateState: { status: "idle", startedAt: null, finishedAt: "2026-01-01T10:00:00.000Z", message: null, output: null, ...update } } : {}),
  }) as unknown as ServerProvider;

const TONES: ReadonlyArray<readonly [string, ReadonlyArray<ServerProvider>]> = [
  ["loading", [provider("codex", "0.5.0", { status: "running", finishedAt: null })]],
  ["success", [provider("claudeAgent", "2.1.0", { status: "succeeded" }, "2.1.0")]],
  ["warning", [provider("codex", "0.5.0", { status: "unchanged" })]],
  ["error", [provider("codex", "0.5.0", { status: "failed", message: "npm ERR! EACCES: permission denied" })]],
];

const desktop = (overrides: Partial<DesktopUpdateState>): DesktopUpdateState =>
  ({
    enabled: true,
    status: "idle",
    channel: "latest",
    currentVersion: "1.3.0",
    hostArch: "x64",
    appArch: "x64",
    runningUnderArm64Translation: false,
    availableVersion: "1.4.0",
    downloadedVersion: null,
    releaseNotes: [],
    downloadPercent: null,
    checkedAt: null,
    message: null,
    errorContext: null,
    canRetry: false,
    ...overrides,
  }) as DesktopUpdateState;

/** The toasts, raised once the page asks (so each check starts from an empty stack). */
const raiseToasts = () =>
  createRoot(() => {
    followProviderUpdatePrompt({
      providers: () => [provider("codex", "0.5.0", null), provider("claudeAgent", "2.1.0", null)],
      primaryEnvironmentId: () => "primary",
      dismissedKeys: () => [],
      dismiss: () => undefined,
      updateProvider: async () => ({ ok: true, providers: [] }),
      openProviderSettings: () => undefined,
      toasts: toastManager,
      freshPage: true,
    });
    createNotificationSync(toastManager).sync(
      buildSystemNotifications({
        environmentId: "env-a",
        threadRef: null,
        unavailable: null,
        isReconnecting: false,
        onReconnect: () => undefined,
        onOpenConnections: () => undefined,
        mismatch: resolveVersionMismatch("1.4.0", "1.3.9"),
        serverLabel: "Build box server",
        updateState: "idle",
        showVersionNotice: true,
        dismissalKey: "env-a:1.4.0:1.3.9",
        onDismissVersion: () => undefined,
      }),
    );
    const started = Date.parse("2026-01-01T10:00:00.000Z");
    followSlowRequests(() => [
      { requestId: "1", startedAt: "", startedAtMs: started, tag: "git.status", thresholdMs: 15_000 },
      { requestId: "2", startedAt: "", startedAtMs: started + 4_000, tag: "server.updateProvider", thresholdMs: 120_000 },
    ]);
  });

const codexStatus = (kind: "unauthenticated" | "limited" | "ready"): ProviderStatusLike =>
  ({
    instanceId: "codex",
    driver: "codex",
    displayName: "Codex",
    status: kind === "ready" ? "ready" : kind === "limited" ? "warning" : "error",
    auth: { status: kind === "unauthenticated" ? "unauthenticated" : "authenticated" },
    ...(kind === "limited" ? { message: "Rate limited until 11:00." } : {}),
  }) as ProviderStatusLike;

/** The thread view's notices over a thread whose provider reports trouble, on the page's toast stack. */
const raiseProviderNotice = () =>
  createRoot(() => {
    const [status, setStatus] = createSignal<ProviderStatusLike | null>(codexStatus("unauthenticated"));
    const routes: Array<string> = [];
    window.providerNotice = { set: (kind) => setStatus(codexStatus(kind)), routes };
    createChatNotifications(
      {
        environmentId: "env-a",
        activeThread: { id: "t-1", session: null },
        activeThreadRef: { environmentId: "env-a", threadId: "t-1" },
        backgroundLiveness: null,
        environmentCount: 1,
        environmentLabel: "Laptop",
        unavailableEnvironment: null,
        clientVersion: null,
        serverVersion: null,
        configLabel: null,
        updateState: "idle",
        dismissedVersionMismatchKeys: [],
        threadError: null,
        setThreadError: () => undefined,
        isWorking: false,
        liveAgentCount: 0,
        parking: { wokeThreadNotification: () => null, parkedThreadNotification: () => null } as unknown as ThreadParkingApi,
        get activeProviderStatus() {
          return status();
        },
      },
      {
        interrupt: async () => ({ _tag: "Success", value: undefined }) as never,
        reconnect: async () => ({ _tag: "Success", value: undefined }) as never,
        dismissVersionMismatch: () => undefined,
        navigate: (route) => void routes.push(route),
        errorToast: () => undefined,
        sink: createToastNotificationSink(toastManager),
      },
    );
  });

/** One program's offer, on its own stack entry. */
const raiseSingleOffer = () =>
  createRoot(() =>
    followProviderUpdatePrompt({
      providers: () => [provider("claudeAgent", "2.1.0", null)],
      primaryEnvironmentId: () => "primary",
      dismissedKeys: () => [],
      dismiss: () => undefined,
      updateProvider: async () => ({ ok: true, providers: [] }),
      openProviderSettings: () => undefined,
      toasts: toastManager,
      freshPage: true,
    }),
  );

// the update never ends here: the page shows the button, not its outcome
const idleServices: ServerUpdateServices = {
  updateServer: () => new Promise(() => undefined),
  copyText: async () => undefined,
  toast: () => undefined,
};

// enough notes that the panel scrolls
const NIGHTLY_NOTES = [17, 16, 15, 14, 13].map((day) => ({
  version: `1.4.0-nightly.202612${day}`,
  items: [
    `Thread switching reuses the last view (${day})`,
    "The composer keeps a draft per thread across restarts",
    "Fixed a crash when a server restarted while a turn was streaming",
  ],
}));

const SERVER_UPDATE = { fromVersion: "1.3.9", targetVersion: "1.4.0" } as const;

export default function NotificationsPage() {
  const [raised, setRaised] = createSignal(false);
  return (
    <div class="flex gap-10 p-6">
      <div class="flex w-64 flex-col gap-3" data-testid="pills">
        {TONES.map(([tone, providers]) => (
          <div data-testid={`pill-${tone}`} class="flex flex-col gap-1">
            <span class="text-[11px] text-muted-foreground">{tone}</span>
            <ProviderUpdatePill providers={providers} onOpenSettings={() => undefined} />
          </div>
        ))}
        <div data-testid="desktop-downloading" class="flex flex-col gap-1">
          <span class="text-[11px] text-muted-foreground">desktop, downloading</span>
          <DesktopUpdatePill state={desktop({ status: "downloading", downloadPercent: 42.7 })} />
        </div>
        <div data-testid="desktop-downloaded" class="flex flex-col gap-1">
          <span class="text-[11px] text-muted-foreground">desktop, downloaded</span>
          <DesktopUpdatePill state={desktop({ status: "downloaded", downloadedVersion: "1.4.0" })} />
        </div>
        <div data-testid="desktop-intel-on-arm" class="flex flex-col gap-1">
          <span class="text-[11px] text-muted-foreground">desktop, Intel build on Apple Silicon</span>
          <DesktopUpdatePill state={desktop({ status: "downloaded", downloadedVersion: "1.4.0", hostArch: "arm64", appArch: "x64", runningUnderArm64Translation: true })} />
        </div>
        <div data-testid="desktop-available" class="flex flex-col gap-1">
          <span class="text-[11px] text-muted-foreground">desktop, available</span>
          <DesktopUpdatePill state={desktop({ status: "available" })} />
        </div>
        <div data-testid="desktop-nightly" class="flex flex-col gap-1">
          <span class="text-[11px] text-muted-foreground">desktop, nightly</span>
          <DesktopUpdatePill state={desktop({ status: "available", channel: "nightly", availableVersion: "1.4.0-nightly.20261217", releaseNotes: NIGHTLY_NOTES })} />
        </div>
      </div>
      <div class="flex w-72 flex-col gap-3" data-testid="server-update">
        <span class="text-[11px] text-muted-foreground">server update</span>
        <ServerUpdateProgress state={{ status: "running", stage: "downloading", ...SERVER_UPDATE }} />
        <ServerUpdateProgress state={{ status: "running", stage: "waiting-for-idle", ...SERVER_UPDATE }} />
        <ServerUpdateProgress
          state={{ status: "failed", stage: "resuming", message: "The kavricode@1.4.0 update ended before the server accepted the restart.", ...SERVER_UPDATE }}
        />
        <div class="flex flex-wrap items-center gap-2">
          <ServerUpdateAction environmentId="env-a" serverLabel="Build box server" selfUpdate="respawn" targetVersion="1.4.0" label="Update & restart" services={idleServices} />
          <ServerUpdateAction environmentId="env-b" serverLabel="Lab server" selfUpdate={null} targetVersion="1.4.0" label="Update & restart" services={idleServices} />
        </div>
        <ServerUpdateAction environmentId="env-c" serverLabel="Laptop server" selfUpdate="desktop-managed" targetVersion="1.4.0" services={idleServices} />
      </div>
      <div class="flex flex-col gap-2 self-start">
        <button
          type="button"
          class="rounded border px-3 py-1"
          onClick={() => {
            if (raised()) return;
            setRaised(true);
            raiseToasts();
          }}
        >
          Raise notices
        </button>
        <button type="button" class="rounded border px-3 py-1" onClick={() => void raiseSingleOffer()}>
          Raise one offer
        </button>
        <button type="button" class="rounded border px-3 py-1" onClick={() => void raiseProviderNotice()}>
          Raise provider notice
        </button>
      </div>
      <ToastViewports toastStore={toastStore} anchoredToastStore={anchoredToastStore} activeThreadRef={null} />
    </div>
  );
}
