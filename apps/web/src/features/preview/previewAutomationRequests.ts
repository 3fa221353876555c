// Carrying out one agent request against a thread's preview tabs: the session list when the thread is not known
// well enough, the desktop's readiness, opening, navigating and resizing with their waits, and the page operations
// the desktop runs. Every failure comes back as a rejection the host turns into the agent's error value.
import type {
  BrowserNavigationTarget,
  DesktopPreviewBridge,
  PreviewAutomationOperation,
  PreviewAutomationRequest,
  PreviewAutomationStatus,
  PreviewListResult,
  PreviewSessionSnapshot,
  PreviewViewportSetting,
} from "@kavri/contracts";
import { previewAutomationRetiredOperationMessage } from "@kavri/contracts";
import { resolvePreviewViewport, type PreviewResizeRequest } from "@kavri/shared/preview";
import { Either } from "effect";
import {
  AUTOMATION_POLL_MS,
  composePreviewAutomationStatus,
  isPreviewViewportReady,
  needsPreviewAutomationSessionSync,
  PRESENTATION_POLL_MS,
  PRESENTATION_SETTLE_MS,
  previewAutomationDefaultViewport,
  previewAutomationOpenNeedsOverlay,
  resolvePreviewAutomationOpenTab,
  resolvePreviewAutomationTarget,
  shouldOpenPreviewMiniPlayer,
  shouldRollbackPreviewViewport,
  type OpenInputFlags,
  type ViewportMeasurement,
} from "./previewAutomationHost.logic.ts";
import {
  PreviewAutomationNavigationTimeoutError,
  PreviewAutomationOperationError,
  PreviewAutomationOverlayTimeoutError,
  PreviewAutomationTargetUnavailableError,
  PreviewAutomationViewportTimeoutError,
} from "./previewAutomationErrors.logic.ts";
import { applyPreviewServerSnapshot, isCurrentPreviewRuntimeTab, previewRuntimeTabId, reconcilePreviewServerSessions, updatePreviewServerSnapshot, type ThreadPreviewState } from "./previewState.logic.ts";
import { resolveBrowserNavigationTarget, type EnvironmentAddressReader } from "./previewUrlResolution.logic.ts";
import { runBrowserViewportMutation } from "./previewViewportQueue.ts";

/** What a host needs from the server, the window and the desktop; the tests give stand-ins. */
export interface PreviewAutomationHostDeps {
  readonly environmentId: string;
  readonly bridge: DesktopPreviewBridge | null;
  readonly threadKey: (threadId: string) => string;
  readonly readState: (threadKey: string) => ThreadPreviewState;
  readonly updateState: (threadKey: string, transition: (state: ThreadPreviewState) => ThreadPreviewState) => void;
  readonly list: (threadId: string) => Promise<PreviewListResult>;
  readonly open: (threadId: string, url: string | undefined) => Promise<PreviewSessionSnapshot>;
  readonly resize: (threadId: string, tabId: string, viewport: PreviewViewportSetting) => Promise<PreviewSessionSnapshot>;
  readonly readAddress: EnvironmentAddressReader;
  readonly surfaceVisible: (runtimeTabId: string) => boolean;
  /** The rendered page viewport's applied key, declared and rendered sizes; null parts when unknown. */
  readonly measureViewport: (runtimeTabId: string) => Promise<ViewportMeasurement>;
  readonly openMiniPlayer: (threadKey: string, tabId: string) => void;
  readonly now?: () => number;
  readonly sleep?: (ms: number) => Promise<void>;
}

type Input = Record<string, unknown>;
const defaultSleep = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));

export function createPreviewAutomationRequestHandler(deps: PreviewAutomationHostDeps): (request: PreviewAutomationRequest) => Promise<unknown> {
  const now = deps.now ?? Date.now;
  const sleep = deps.sleep ?? defaultSleep;
  const bridge = deps.bridge;

  return async (request) => {
    const threadId = request.threadId;
    const key = deps.threadKey(threadId);
    const input = (typeof request.input === "object" && request.input !== null ? request.input : {}) as Input;
    let tabId: string | null = request.tabId ?? null;
    const scope = (operation: PreviewAutomationOperation = request.operation) => ({
      requestId: request.requestId,
      operation,
      environmentId: deps.environmentId,
      threadId,
      tabId,
    });
    const unavailable = () => new PreviewAutomationTargetUnavailableError({ ...scope(), bridgeAvailable: bridge !== null });
    const runtimeOf = (tab: string) => previewRuntimeTabId(deps.environmentId, threadId, deps.readState(key).serverEpoch, tab);
    const assertCurrent = (runtime: string, tab: string) => {
      if (!isCurrentPreviewRuntimeTab(runtime, deps.environmentId, threadId, deps.readState(key), tab)) throw unavailable();
    };
    /**
     * Polls until done or past the deadline (inclusive); the tab must stay current on every pass. A test that is still
     * waiting for the desktop when the deadline comes (a page that does not answer its status) counts as not done, so
     * the host answers within its limit, before the server gives up on it.
     */
    const poll = async (runtime: string, tab: string, timeoutMs: number, every: number, done: () => Promise<boolean>, late: () => Error) => {
      const deadline = now() + timeoutMs;
      for (;;) {
        assertCurrent(runtime, tab);
        const outcome = await Promise.race([done(), sleep(Math.max(0, deadline - now())).then(() => "late" as const)]);
        if (outcome === true) return;
        if (outcome === "late" || now() >= deadline) throw late();
        await sleep(Math.min(every, Math.max(0, deadline - now())) || every);
      }
    };
    const desktopReported = (tab: string) => deps.readState(key).desktopByTabId[tab] !== undefined;
    /** Until the desktop has the tab and, unless only the tab is needed, a page in it. */
    const waitForDesktop = (runtime: string, tab: string, timeoutMs: number, needsPage = true) =>
      poll(
        runtime,
        tab,
        timeoutMs,
        AUTOMATION_POLL_MS,
        async () => desktopReported(tab) && (!needsPage || (await bridge!.automation.status(runtime)).available),
        () => new PreviewAutomationOverlayTimeoutError({ requestId: request.requestId, environmentId: deps.environmentId, threadId, timeoutMs }),
      );
    /**
     * Follows what the desktop reports of a tab's page from before a navigation is sent: a load that fails ends the
     * wait for it with the failure, rather than answering the error page as the page asked for. The failure holds
     * until another load starts: a refused one (a file to save) is followed at once by the page the tab kept.
     */
    const watchLoad = (runtime: string) => {
      let failed: { readonly url: string; readonly description: string } | null = null;
      const stop = bridge ? bridge.onStateChange((changed, state) => {
        if (changed !== runtime) return;
        if (state.navStatus.kind === "LoadFailed") failed = { url: state.navStatus.url, description: state.navStatus.description };
        else if (state.navStatus.kind === "Loading") failed = null;
      }) : () => undefined;
      return { failure: () => failed, stop };
    };
    type LoadWatch = ReturnType<typeof watchLoad>;
    const waitForNavigation = async (runtime: string, tab: string, readiness: "load" | "domContentLoaded" | "none", timeoutMs: number, watch?: LoadWatch) => {
      if (!bridge) return;
      assertCurrent(runtime, tab);
      if (readiness === "none") return;
      const failedLoad = () => {
        const failure = watch?.failure();
        if (failure) throw new Error(`The page at ${failure.url} did not load (${failure.description}).`);
      };
      await poll(
        runtime,
        tab,
        timeoutMs,
        AUTOMATION_POLL_MS,
        async () => {
          failedLoad();
          if (readiness === "domContentLoaded") {
            const state = await bridge.automation.evaluate(runtime, { expression: "document.readyState" } as never);
            return state === "interactive" || state === "complete";
          }
          const status = await bridge.automation.status(runtime);
          failedLoad();
          return status.available && !status.loading;
        },
        () => new PreviewAutomationNavigationTimeoutError({ requestId: request.requestId, environmentId: deps.environmentId, threadId, tabId: tab, readiness, timeoutMs }),
      );
    };
    const readyTab = async (needsPage = true): Promise<{ tab: string; runtime: string }> => {
      if (!bridge || tabId === null) throw unavailable();
      const runtime = runtimeOf(tabId);
      await waitForDesktop(runtime, tabId, request.timeoutMs, needsPage);
      return { tab: tabId, runtime };
    };
    const syncSessions = async () => {
      const list = await deps.list(threadId);
      deps.updateState(key, (state) => reconcilePreviewServerSessions(state, list));
    };
    const measured = async (runtime: string) => {
      try {
        return (await deps.measureViewport(runtime)).rendered;
      } catch {
        return null;
      }
    };
    /** A named tab the thread does not know has no session; no name means the thread's current one. */
    const status = async (tab: string | undefined): Promise<PreviewAutomationStatus> => {
      const state = deps.readState(key);
      const session = tab !== undefined ? (state.sessions[tab] ?? null) : state.snapshot;
      const runtime = session ? runtimeOf(session.tabId) : null;
      const desktop = session && bridge && state.desktopByTabId[session.tabId] !== undefined ? await bridge.automation.status(runtime!) : null;
      return composePreviewAutomationStatus({
        session,
        visible: runtime !== null && deps.surfaceVisible(runtime),
        viewport: runtime !== null && bridge ? await measured(runtime) : null,
        desktop,
        bridgeAvailable: bridge !== null,
      });
    };
    const resolveTarget = (target: BrowserNavigationTarget) => resolveBrowserNavigationTarget(deps.environmentId, target, deps.readAddress).resolvedUrl;

    const open = async () => {
      const flags = input as OpenInputFlags & { url?: string };
      const url = typeof flags.url === "string" ? resolveTarget({ kind: "url", url: flags.url }) : undefined;
      const reuse = resolvePreviewAutomationOpenTab(deps.readState(key), tabId, flags);
      let session = reuse.session;
      let created = false;
      if (reuse.tabId === null) {
        session = await deps.open(threadId, url);
        deps.updateState(key, (state) => applyPreviewServerSnapshot(state, session));
        created = true;
      }
      tabId = session?.tabId ?? reuse.tabId;
      const tab = tabId!;
      const runtime = runtimeOf(tab);
      const initial = previewAutomationDefaultViewport(session, created);
      if (initial !== null) {
        await runBrowserViewportMutation(runtime, async () => {
          assertCurrent(runtime, tab);
          const resized = await deps.resize(threadId, tab, initial);
          deps.updateState(key, (state) => updatePreviewServerSnapshot(state, resized));
        });
      }
      const reveal = shouldOpenPreviewMiniPlayer(flags);
      if (reveal) deps.openMiniPlayer(key, tab);
      if (bridge && previewAutomationOpenNeedsOverlay(session, url !== undefined)) await waitForDesktop(runtime, tab, request.timeoutMs);
      if (reveal) {
        const deadline = now() + PRESENTATION_SETTLE_MS;
        while (!deps.surfaceVisible(runtime) && now() < deadline) await sleep(PRESENTATION_POLL_MS);
      }
      const watch = url !== undefined && bridge ? watchLoad(runtime) : undefined;
      try {
        if (!created && url !== undefined && bridge) {
          assertCurrent(runtime, tab);
          await bridge.navigate(runtime, url);
        }
        // A tab opened at an address is answered once its page has loaded, as a navigation is: the agent's next call
        // (a snapshot, a click) then finds the page, not a document still on its way.
        if (url !== undefined && bridge) await waitForNavigation(runtime, tab, "load", request.timeoutMs, watch);
      } finally {
        watch?.stop();
      }
      return status(tab);
    };

    const resize = async () => {
      const { tab, runtime } = await readyTab();
      const resolved = resolvePreviewViewport(input as unknown as PreviewResizeRequest);
      if (Either.isLeft(resolved)) throw resolved.left;
      const setting = resolved.right;
      let previous: PreviewViewportSetting = { _tag: "fill" };
      let epoch: string | null = null;
      await runBrowserViewportMutation(runtime, async () => {
        assertCurrent(runtime, tab);
        const state = deps.readState(key);
        previous = state.sessions[tab]?.viewport ?? { _tag: "fill" };
        epoch = state.serverEpoch;
        const resized = await deps.resize(threadId, tab, setting);
        deps.updateState(key, (current) => updatePreviewServerSnapshot(current, resized));
      });
      const timeoutMs = typeof input["timeoutMs"] === "number" ? input["timeoutMs"] : request.timeoutMs;
      let rendered: ViewportMeasurement["rendered"] = null;
      try {
        await poll(
          runtime,
          tab,
          timeoutMs,
          AUTOMATION_POLL_MS,
          async () => {
            const measurement = await deps.measureViewport(runtime).catch(() => null);
            if (!measurement || !isPreviewViewportReady(setting, measurement)) return false;
            rendered = measurement.rendered;
            return true;
          },
          () => new PreviewAutomationViewportTimeoutError({ requestId: request.requestId, environmentId: deps.environmentId, threadId, tabId: tab, timeoutMs }),
        );
      } catch (failure) {
        await runBrowserViewportMutation(runtime, async () => {
          const state = deps.readState(key);
          const rollback = shouldRollbackPreviewViewport({
            previousEpoch: epoch,
            currentEpoch: state.serverEpoch,
            requested: setting,
            latest: state.sessions[tab]?.viewport ?? null,
            previous,
          });
          if (!rollback) return;
          const restored = await deps.resize(threadId, tab, previous).catch(() => null);
          if (restored) deps.updateState(key, (current) => updatePreviewServerSnapshot(current, restored));
        }).catch(() => undefined);
        throw failure;
      }
      return { tabId: tab, setting, viewport: rendered };
    };

    try {
      if (needsPreviewAutomationSessionSync(deps.readState(key), tabId)) await syncSessions();
      // A tab the agent did not name is only the one the endpoint remembered from earlier calls; once the thread no
      // longer has it, the request names no tab (the current one, or none), rather than a tab nobody knows.
      const named = request.tabIdExplicit === false && tabId !== null && !deps.readState(key).sessions[tabId] ? null : (request.tabId ?? null);
      tabId = resolvePreviewAutomationTarget(deps.readState(key), named);
      switch (request.operation) {
        case "status":
          return await status(named ?? undefined);
        case "open":
          return await open();
        case "navigate": {
          // A tab that never had a page (opened without an address) gets one from this navigation.
          const { tab, runtime } = await readyTab(false);
          const target = (input["target"] as BrowserNavigationTarget | undefined) ?? { kind: "url", url: String(input["url"]) };
          const url = resolveTarget(target);
          const watch = watchLoad(runtime);
          try {
            await bridge!.navigate(runtime, url);
            const readiness = (input["readiness"] as "load" | "domContentLoaded" | "none" | undefined) ?? "load";
            await waitForNavigation(runtime, tab, readiness, typeof input["timeoutMs"] === "number" ? input["timeoutMs"] : request.timeoutMs, watch);
          } finally {
            watch.stop();
          }
          return await status(tab);
        }
        case "resize":
          return await resize();
        case "setColorScheme": {
          const { tab, runtime } = await readyTab();
          await bridge!.setColorScheme(runtime, input["colorScheme"] as never);
          return { tabId: tab, colorScheme: input["colorScheme"] };
        }
        case "snapshot": {
          const { runtime } = await readyTab();
          return await bridge!.automation.snapshot(runtime);
        }
        case "click":
        case "type":
        case "press":
        case "scroll":
        case "evaluate":
        case "waitFor": {
          const { runtime } = await readyTab();
          const method = bridge!.automation[request.operation] as (tab: string, input: unknown) => Promise<unknown>;
          return await method(runtime, request.input);
        }
        default:
          // Kept word for word: the agent should learn the operation is gone, not that something broke.
          throw { _tag: "PreviewAutomationExecutionError", message: previewAutomationRetiredOperationMessage(request.operation) };
      }
    } catch (cause) {
      throw PreviewAutomationOperationError.fromCause(scope(), cause);
    }
  };
}
