// The thread view's notices as one ordered list: the active provider's status, thread error, the environment and
// version notices, background work, and the woke and parked notices of the thread's parking, handed to a sink (the
// toast stack by default).
import { Exit } from "effect";
import type { AtomCommandResult } from "@kavri/client-runtime/state/commands";
import { createEffect, createMemo, createSignal, on, untrack, type Accessor } from "solid-js";
import {
  buildBackgroundLivenessNotification,
  buildProviderStatusNotification,
  buildQlixGuardNotification,
  buildSystemNotifications,
  buildThreadErrorNotification,
  collectChatNotifications,
  formatVersionMismatchServerLabel,
  resolveBackgroundLiveness,
  resolveVersionMismatch,
  shouldShowVersionMismatchBanner,
  type AppNotification,
  type BackgroundLiveness,
} from "./chatNotifications.logic.ts";
import type { ClaudeModelCatalogReport, ServerProvider, ServerSelfUpdateCapability } from "@kavri/contracts";
import {
  getProviderStatusBannerKey,
  resolveActiveProviderInstanceId,
  resolveActiveProviderStatus,
  type ProviderStatusLike,
} from "./providerStatusBanner.logic.ts";
import type { QlixModelGuard } from "../qlix/index.ts";
import {
  bindServerUpdateAction,
  buildVersionMismatchDismissalKey,
  type ServerUpdateServices,
} from "../updates/index.ts";
import { buildClaudeCatalogNotification, dismissClaudeCatalogDrift, readDismissedClaudeCatalogDrift } from "../settings/index.ts";
import { chatActionErrorMessage } from "./chatViewErrors.logic.ts";
import { buildThreadTurnInterruptInput } from "./turnControls.logic.ts";
import { commandFailureError } from "./createChatPending.ts";
import type { SetThreadError } from "./createChatViewErrors.ts";
import type { ThreadParkingApi } from "./createThreadParking.ts";
import type { NotificationSink } from "./syncNotifications.ts";

export type ChatNotificationRoute = "/settings/connections" | "/settings/providers";

export interface NotificationThread {
  readonly id: string;
  readonly session: { readonly status: string; readonly activeTurnId: string | null } | null;
}

/** Read through property access, so a props-like object with getters keeps every field reactive. */
export interface ChatNotificationsInput {
  readonly environmentId: string;
  readonly activeThread: NotificationThread | null;
  readonly activeThreadRef: { readonly environmentId: string; readonly threadId: string } | null;
  readonly backgroundLiveness: BackgroundLiveness | null;
  readonly environmentCount: number;
  readonly environmentLabel: string | null;
  /** The thread's environment while it is not connected, or null. */
  readonly unavailableEnvironment: { readonly label: string; readonly phase: string; readonly statusTitle: string; readonly error: string | null } | null;
  readonly clientVersion: string | null;
  readonly serverVersion: string | null;
  readonly configLabel: string | null;
  readonly updateState: "idle" | "running" | "failed";
  /** How the thread's server can be updated, from its configuration; null when only by hand. */
  readonly serverSelfUpdate?: ServerSelfUpdateCapability | null;
  readonly dismissedVersionMismatchKeys: ReadonlyArray<string>;
  readonly threadError: string | null;
  readonly setThreadError: SetThreadError;
  readonly isWorking: boolean;
  readonly liveAgentCount: number;
  readonly parking: ThreadParkingApi;
  /** The notice that the project's checkout moved away from the thread's branch, while it shows. */
  readonly branchMismatch?: AppNotification | null;
  /** The pool's warning that its active account cannot serve the Claude model the composer will send. */
  readonly qlixGuard?: QlixModelGuard | null;
  /** The thread's device's Claude model catalog report, once read. */
  readonly claudeCatalog?: ClaudeModelCatalogReport | null;
  /** The status of the provider instance the thread runs on (`createActiveProviderStatus`). */
  readonly activeProviderStatus?: ProviderStatusLike | null;
}

export interface ChatNotificationsServices {
  readonly interrupt: (environmentId: string, input: { readonly threadId: string; readonly turnId?: string }) => Promise<AtomCommandResult<unknown, unknown>>;
  readonly reconnect: (environmentId: string) => Promise<AtomCommandResult<unknown, unknown>>;
  readonly dismissVersionMismatch: (key: string) => void;
  readonly navigate: (route: ChatNotificationRoute) => void;
  readonly errorToast: (title: string, description: string) => void;
  readonly sink: NotificationSink;
  /** The server update of the version notice; without it the notice offers no action. */
  readonly serverUpdate?: ServerUpdateServices;
  /** The live progress line of the thread's server update, shown behind the version notice's disclosure. */
  readonly serverUpdateProgress?: () => unknown;
}

export interface ChatNotificationsApi {
  readonly appNotifications: Accessor<ReadonlyArray<AppNotification>>;
  readonly activeBackgroundLiveness: Accessor<BackgroundLiveness | null>;
  readonly isStoppingBackgroundWork: Accessor<boolean>;
  readonly handleStopBackgroundWork: () => Promise<void>;
  readonly handleReconnectActiveEnvironment: (environmentId: string) => Promise<void>;
  /** The active provider's status while its notice shows (not dismissed), else null. */
  readonly visibleProviderStatus: Accessor<ProviderStatusLike | null>;
  readonly openProviderSettings: () => void;
}

/**
 * The status of the provider instance the thread view describes: the picker's choice for the thread, else the
 * session's, the thread's or the project default's instance; without any, the selected driver's default instance.
 */
export const createActiveProviderStatus = (input: {
  readonly providers: Accessor<ReadonlyArray<ServerProvider>>;
  readonly selectedProviderInstanceId: Accessor<string | null>;
  readonly thread: Accessor<{
    readonly session?: { readonly providerInstanceId?: string | null } | null;
    readonly modelSelection?: { readonly instanceId?: string | null } | null;
  } | null>;
  readonly projectDefaultInstanceId: Accessor<string | null>;
  readonly selectedDriver: Accessor<string | null>;
}): Accessor<ServerProvider | null> => {
  const instanceId = createMemo(() =>
    resolveActiveProviderInstanceId({
      providers: input.providers(),
      selectedProviderInstanceId: input.selectedProviderInstanceId(),
      sessionProviderInstanceId: input.thread()?.session?.providerInstanceId ?? null,
      threadInstanceId: input.thread()?.modelSelection?.instanceId ?? null,
      projectDefaultInstanceId: input.projectDefaultInstanceId(),
    }),
  );
  return createMemo(() => resolveActiveProviderStatus(input.providers(), instanceId(), input.selectedDriver()));
};

/** Must run inside a reactive owner. */
export const createChatNotifications = (input: ChatNotificationsInput, services: ChatNotificationsServices): ChatNotificationsApi => {
  const [stopping, setStopping] = createSignal(false);
  const [reconnecting, setReconnecting] = createSignal(false);
  const [dismissedVersionKey, setDismissedVersionKey] = createSignal<string | null>(null);
  // read from storage once; dismissals made here update it and the stored copy
  const [dismissedQlixGuards, setDismissedQlixGuards] = createSignal<ReadonlySet<string>>(new Set());
  const [dismissedCatalog, setDismissedCatalog] = createSignal<ReadonlySet<string>>(readDismissedClaudeCatalogDrift());
  const [dismissedProviderStatusKey, setDismissedProviderStatusKey] = createSignal<string | null>(null);
  // A provider that is healthy again forgets its dismissal, so the same problem coming back shows again.
  const providerStatusKey = createMemo(() => getProviderStatusBannerKey(input.activeProviderStatus ?? null));
  createEffect(() => {
    if (providerStatusKey() === null) setDismissedProviderStatusKey(null);
  });
  const openProviderSettings = () => services.navigate("/settings/providers");
  const providerStatusNotice = createMemo(() =>
    buildProviderStatusNotification({
      status: input.activeProviderStatus ?? null,
      dismissedKey: dismissedProviderStatusKey(),
      onDismiss: setDismissedProviderStatusKey,
      onOpenProviders: openProviderSettings,
    }),
  );

  const threadId = createMemo(() => input.activeThread?.id ?? null);
  const activeBackgroundLiveness = createMemo(() => resolveBackgroundLiveness(input.isWorking, threadId() !== null, input.backgroundLiveness));
  // A pending stop belongs to its thread: switching threads or the work ending re-enables Stop.
  createEffect(on(threadId, () => setStopping(false), { defer: true }));
  createEffect(() => {
    if (activeBackgroundLiveness() === null) setStopping(false);
  });

  const handleStopBackgroundWork = async () => {
    const thread = untrack(() => input.activeThread);
    if (!thread) return;
    setStopping(true);
    const result = await services.interrupt(untrack(() => input.environmentId), buildThreadTurnInterruptInput(thread));
    if (Exit.isSuccess(result)) return; // accepted: "Stopping..." holds until the liveness clears
    // An interrupted command never reached the server; either way the button must not hold forever.
    setStopping(false);
    const failure = commandFailureError(result);
    if (failure) input.setThreadError(thread.id, chatActionErrorMessage(failure.error, "Failed to stop background work."));
  };

  const handleReconnectActiveEnvironment = async (environmentId: string) => {
    setReconnecting(true);
    try {
      const failure = commandFailureError(await services.reconnect(environmentId));
      if (failure) services.errorToast("Could not reconnect environment", chatActionErrorMessage(failure.error, "Failed to reconnect."));
    } finally {
      setReconnecting(false);
    }
  };

  const mismatch = createMemo(() => resolveVersionMismatch(input.clientVersion, input.serverVersion), undefined, {
    equals: (a, b) => a?.clientVersion === b?.clientVersion && a?.serverVersion === b?.serverVersion,
  });
  const dismissalKey = createMemo(() => {
    const current = mismatch();
    return current && threadId() !== null ? buildVersionMismatchDismissalKey(input.environmentId, current) : null;
  });

  const serverLabel = () =>
    formatVersionMismatchServerLabel({
      hasMultipleEnvironments: input.environmentCount > 1,
      environmentId: threadId() !== null ? input.environmentId : null,
      environmentLabel: input.environmentLabel,
      configLabel: input.configLabel,
    });
  const updateAction = () => {
    const serverUpdate = services.serverUpdate;
    if (!serverUpdate) return null;
    const action = bindServerUpdateAction(serverUpdate, {
      environmentId: threadId() !== null ? input.environmentId : null,
      selfUpdate: input.serverSelfUpdate ?? null,
      targetVersion: mismatch()?.clientVersion ?? null,
      serverLabel: () => untrack(serverLabel),
      label: "Update & restart",
    });
    return action ? { label: action.label, onClick: action.action } : null;
  };

  const system = createMemo(() =>
    buildSystemNotifications({
      environmentId: threadId() !== null ? input.environmentId : null,
      threadRef: input.activeThreadRef,
      unavailable: input.unavailableEnvironment,
      isReconnecting: reconnecting(),
      onReconnect: () => void handleReconnectActiveEnvironment(input.environmentId),
      onOpenConnections: () => services.navigate("/settings/connections"),
      mismatch: mismatch(),
      serverLabel: serverLabel(),
      updateState: input.updateState,
      updateAction: updateAction(),
      ...(services.serverUpdateProgress ? { updateProgress: services.serverUpdateProgress } : {}),
      showVersionNotice: shouldShowVersionMismatchBanner({
        hasMismatch: mismatch() !== null,
        dismissalKey: dismissalKey(),
        dismissedKey: dismissedVersionKey(),
        persisted: dismissalKey() !== null && input.dismissedVersionMismatchKeys.includes(dismissalKey()!),
      }),
      dismissalKey: dismissalKey(),
      onDismissVersion: () => {
        const key = untrack(dismissalKey);
        if (key === null) return;
        setDismissedVersionKey(key);
        services.dismissVersionMismatch(key);
      },
    }),
  );

  const appNotifications = createMemo(() =>
    collectChatNotifications({
      providerStatus: providerStatusNotice(),
      threadError: buildThreadErrorNotification({
        threadId: threadId(),
        threadRef: input.activeThreadRef,
        error: input.threadError,
        onDismiss: () => {
          const id = untrack(threadId);
          if (id !== null) input.setThreadError(id, null);
        },
      }),
      qlixGuard: buildQlixGuardNotification({
        guard: input.qlixGuard ?? null,
        threadRef: input.activeThreadRef,
        dismissed: dismissedQlixGuards(),
        onDismiss: (id) => setDismissedQlixGuards((current) => new Set([...current, id])),
      }),
      claudeCatalog: buildClaudeCatalogNotification(
        input.claudeCatalog ?? null,
        dismissedCatalog(),
        () => services.navigate("/settings/providers"),
        (id) => setDismissedCatalog(dismissClaudeCatalogDrift(untrack(dismissedCatalog), id)),
      ),
      system: system(),
      backgroundWork: buildBackgroundLivenessNotification({
        liveness: activeBackgroundLiveness(),
        liveAgentCount: input.liveAgentCount,
        threadId: threadId(),
        threadRef: input.activeThreadRef,
        isStopping: stopping(),
        onStop: () => void handleStopBackgroundWork(),
      }),
      woke: input.parking.wokeThreadNotification(),
      branchMismatch: input.branchMismatch ?? null,
      parked: input.parking.parkedThreadNotification(),
    }),
  );
  createEffect(() => services.sink.sync(appNotifications()));

  return {
    appNotifications,
    activeBackgroundLiveness,
    isStoppingBackgroundWork: stopping,
    handleStopBackgroundWork,
    handleReconnectActiveEnvironment,
    visibleProviderStatus: () => (providerStatusNotice() === null ? null : (input.activeProviderStatus ?? null)),
    openProviderSettings,
  };
};
