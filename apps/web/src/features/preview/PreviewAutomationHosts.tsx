// The window's side of agent automation: one host per listed environment announces itself on that server's
// automation stream, serves the requests routed to it against the thread's preview tabs and answers each once, and
// tells the server whether this window has focus so that the focused window is preferred.
import type { Registry } from "@effect-atom/atom";
import { Result } from "@effect-atom/atom";
import { executeAtomQuery, runAtomCommand, scopedThreadKey, type AtomCommand } from "@kavri/client-runtime";
import type { DesktopPreviewBridge, PreviewAutomationRequest, PreviewAutomationStreamEvent, PreviewListResult, PreviewSessionSnapshot } from "@kavri/contracts";
import { Cause, Exit } from "effect";
import { createEffect, createSignal, For, onCleanup, type Accessor, type JSX } from "solid-js";
import { createAtomValue, useAtomRegistry } from "../../lib/atomRegistry.tsx";
import type { AppAtomSets } from "../../state/appAtoms.ts";
import { useAppAtoms } from "../../state/appAtomsContext.tsx";
import { browserSurfaceStore } from "./browserSurfaceStore.ts";
import { serializePreviewAutomationHostError, PreviewAutomationOperationError } from "./previewAutomationErrors.logic.ts";
import { consumePreviewAutomationEvent, createPreviewAutomationClientId, INITIAL_CONSUMER_STATE, PREVIEW_AUTOMATION_HOST_OPERATIONS, readRenderedSize, positiveInteger } from "./previewAutomationHost.logic.ts";
import { createPreviewAutomationRequestHandler } from "./previewAutomationRequests.ts";
import type { ViewportMeasurement } from "./previewAutomationHost.logic.ts";
import { previewBridge } from "./previewBridge.ts";
import { openPreviewMiniPlayer } from "./previewMiniPlayerStore.ts";
import { readThreadPreviewState, updateThreadPreviewState } from "./previewStateStore.ts";

type Atoms = Pick<AppAtomSets, "previewEnvironment" | "catalogValueAtom" | "environmentSession">;

/**
 * The address agents' URLs are resolved against: the base URL of the environment's prepared connection (for an SSH
 * environment, the tunnel's; its catalog target names only the host), else the catalog target's own.
 */
const readEnvironmentAddress = (registry: Registry.Registry, atoms: Atoms, environmentId: string): string | null => {
  const prepared = atoms.environmentSession ? registry.get(atoms.environmentSession.preparedConnectionValueAtom(environmentId)) : undefined;
  return prepared?.httpBaseUrl ?? (registry.get(atoms.catalogValueAtom).entries.get(environmentId)?.target as { httpBaseUrl?: string } | undefined)?.httpBaseUrl ?? null;
};

const failureOf = (exit: Exit.Exit<unknown, unknown>): unknown => (Exit.isFailure(exit) ? Cause.squash(exit.cause) : null);

const command = async <A,>(registry: Registry.Registry, run: unknown, environmentId: string, input: unknown, label?: string): Promise<A> => {
  const exit = await runAtomCommand(registry, run as AtomCommand<unknown, unknown, unknown>, { environmentId, input }, label ? { label } : { reportFailure: false });
  if (Exit.isFailure(exit)) throw failureOf(exit);
  return exit.value as A;
};

/** How long a measurement waits for the page: the desktop answers for a page that says nothing half a second later. */
const MEASURE_TIMEOUT_MS = 1000;

/**
 * The page's viewport as the host can see it. The tab's slot carries the applied setting and its declared size; the
 * page itself is drawn by the desktop outside the document, so its rendered size is asked of the page.
 */
export const measurePreviewViewport = async (bridge: DesktopPreviewBridge, runtimeTabId: string): Promise<ViewportMeasurement> => {
  const slot = [...document.querySelectorAll<HTMLElement>("[data-preview-tab]")].find((element) => element.dataset["previewTab"] === runtimeTabId);
  const width = positiveInteger(slot?.dataset["previewCssWidth"]);
  const height = positiveInteger(slot?.dataset["previewCssHeight"]);
  // A page that cannot answer (a blank one, one busy with a script) holds no status or resize for long.
  const rendered = await bridge.automation
    .evaluate(runtimeTabId, { expression: "[innerWidth, innerHeight]", timeoutMs: MEASURE_TIMEOUT_MS } as never)
    .then(readRenderedSize, () => null);
  return {
    appliedKey: slot?.dataset["previewViewportKey"] ?? null,
    declared: width !== null && height !== null ? { width, height } : null,
    rendered,
  };
};

export interface PreviewAutomationHost {
  readonly clientId: string;
  readonly connection: Accessor<string | null>;
  /** Announces the host and serves requests until the returned function is called. */
  readonly mount: () => () => void;
  readonly reportFocus: (connectionId: string, focused: boolean) => void;
}

export function createPreviewAutomationHost(registry: Registry.Registry, atoms: Atoms, environmentId: string, bridge: DesktopPreviewBridge | null = previewBridge()): PreviewAutomationHost {
  const clientId = createPreviewAutomationClientId();
  const [connection, setConnection] = createSignal<string | null>(null);
  const host = { clientId, environmentId, supportedOperations: PREVIEW_AUTOMATION_HOST_OPERATIONS };
  const handle = createPreviewAutomationRequestHandler({
    environmentId,
    bridge,
    threadKey: (threadId) => scopedThreadKey({ environmentId, threadId } as never),
    readState: readThreadPreviewState,
    updateState: updateThreadPreviewState,
    list: async (threadId) => {
      const atom = atoms.previewEnvironment.list({ environmentId, input: { threadId } }) as never;
      const unmount = registry.mount(atom);
      try {
        registry.refresh(atom);
        const exit = await executeAtomQuery<PreviewListResult, unknown>(registry, atom);
        if (Exit.isFailure(exit)) throw failureOf(exit);
        return exit.value;
      } finally {
        unmount();
      }
    },
    open: (threadId, url) => command<PreviewSessionSnapshot>(registry, atoms.previewEnvironment.open, environmentId, { threadId, ...(url !== undefined ? { url } : {}) }),
    resize: (threadId, tabId, viewport) => command<PreviewSessionSnapshot>(registry, atoms.previewEnvironment.resize, environmentId, { threadId, tabId, viewport }),
    readAddress: (id) => readEnvironmentAddress(registry, atoms, id),
    surfaceVisible: (runtimeTabId) => browserSurfaceStore.getState()[runtimeTabId]?.visible ?? false,
    measureViewport: (runtimeTabId) =>
      bridge ? measurePreviewViewport(bridge, runtimeTabId) : Promise.resolve({ appliedKey: null, declared: null, rendered: null }),
    openMiniPlayer: openPreviewMiniPlayer,
  });

  const answer = (connectionId: string, request: PreviewAutomationRequest) => {
    const respond = (outcome: { ok: true; result?: unknown } | { ok: false; error: unknown }) =>
      void command(registry, atoms.previewEnvironment.respondToAutomation, environmentId, { clientId, connectionId, requestId: request.requestId, ...outcome }, "preview automation response").catch(
        () => undefined,
      );
    handle(request).then(
      (result) => respond(result === undefined ? { ok: true } : { ok: true, result }),
      (error) =>
        respond({
          ok: false,
          error: serializePreviewAutomationHostError(
            PreviewAutomationOperationError.fromCause({ requestId: request.requestId, operation: request.operation, environmentId, threadId: request.threadId, tabId: request.tabId ?? null }, error),
          ),
        }),
    );
  };

  const mount = () => {
    // Held while the host serves, so that the address is at hand when a request needs it.
    const prepared = atoms.environmentSession ? registry.mount(atoms.environmentSession.preparedConnectionValueAtom(environmentId)) : () => undefined;
    let state = INITIAL_CONSUMER_STATE;
    const atom = atoms.previewEnvironment.automationRequests({ environmentId, input: host }) as never;
    // Each stream value arrives by itself; a new host has a new client id, so its stream starts empty.
    const stop = registry.subscribe(
      atom,
      (result: Result.Result<PreviewAutomationStreamEvent, never>) => {
        if (!Result.isSuccess(result)) return;
        const event = result.value;
        const step = consumePreviewAutomationEvent(state, event);
        state = step.state;
        if (step.publish !== null) setConnection(step.publish);
        if (step.serve && event.type === "request") answer(event.connectionId, event.request);
      },
      { immediate: true },
    );
    return () => {
      stop();
      prepared();
    };
  };

  const reportFocus = (connectionId: string, focused: boolean) =>
    void command(registry, atoms.previewEnvironment.focusAutomationHost, environmentId, { clientId, environmentId, connectionId, focused }, "preview automation host focus").catch(() => undefined);

  return { clientId, connection, mount, reportFocus };
}

function PreviewAutomationEnvironmentHost(props: { readonly environmentId: string }): JSX.Element {
  const registry = useAtomRegistry();
  const atoms = useAppAtoms();
  const host = createPreviewAutomationHost(registry, atoms, props.environmentId);
  onCleanup(host.mount());
  createEffect(() => {
    const connectionId = host.connection();
    if (connectionId === null) return;
    const report = () => host.reportFocus(connectionId, document.hasFocus());
    report();
    window.addEventListener("focus", report);
    window.addEventListener("blur", report);
    onCleanup(() => {
      window.removeEventListener("focus", report);
      window.removeEventListener("blur", report);
    });
  });
  return null;
}

/** One host per listed environment, whatever thread is on screen. */
export function PreviewAutomationHosts(): JSX.Element {
  const atoms = useAppAtoms();
  const ids = createAtomValue(atoms.catalogIdsAtom);
  return <For each={ids()}>{(environmentId) => <PreviewAutomationEnvironmentHost environmentId={environmentId} />}</For>;
}
