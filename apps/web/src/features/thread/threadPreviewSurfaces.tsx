// The routed thread's in-app browser in the right panel: opening new tabs, the tab's view, and the chat Markdown
// actions that open a link or a workspace file in a browser tab of the thread (desktop only).
import type { Registry } from "@effect-atom/atom";
import type { ScopedThreadRef } from "@kavri/client-runtime";
import { Cause, Exit } from "effect";
import { createEffect, createMemo, Show, type Accessor, type JSX } from "solid-js";
import { createStoreSelector } from "../../lib/reactive.ts";
import type { AppAtomSets } from "../../state/appAtoms.ts";
import {
  BrowserPreviewUnavailableError,
  failure,
  PREVIEW_ENVIRONMENT_NOT_CONNECTED,
  PREVIEW_THREAD_REQUIRED,
  PREVIEW_UNAVAILABLE_IN_RUNTIME,
  success,
  type MarkdownEnvironmentActions,
} from "../markdown/index.ts";
import {
  closePreviewMiniPlayer,
  closePreviewSession,
  createPreviewSessionSync,
  createThreadPreviewState,
  getConfiguredPreviewUrls,
  isPreviewSupportedInRuntime,
  LazyPreviewPanel,
  LazyThreadPreviewMiniPlayer,
  openPreviewMiniPlayer,
  openPreviewSession,
  previewMiniPlayerStore,
  selectThreadPreviewMiniPlayer,
  openTerminalLinkInPreview,
  type PreviewAnnotationImage,
  type PreviewMiniPlayerState,
  type PreviewPickSink,
} from "../preview/index.ts";
import { readLocalApi } from "../../platform/localApi.ts";
import { composerDraftStore, type ComposerThreadTarget } from "../composer/index.ts";
import type { PreviewAnnotationPayload } from "@kavri/contracts";
import { scopedThreadKey } from "@kavri/client-runtime";
import { SafeBoundary } from "../../ui/boundary/SafeBoundary.tsx";
import { toastManager } from "../../ui/toast/toast.ts";
import type { PanelPreviews } from "./createChatRightPanel.ts";
import { workspaceFileAssetUrl } from "./createThreadAssetUrls.ts";

export interface ThreadPreviewInput {
  readonly registry: Registry.Registry;
  readonly atoms: AppAtomSets;
  readonly thread: Accessor<ScopedThreadRef | null>;
  readonly scripts: Accessor<ReadonlyArray<{ readonly previewUrl?: string | undefined }> | null>;
  readonly visible: Accessor<boolean>;
  /** Hands the chat column the tab: the panel closes while the tab floats. */
  readonly closePanel: () => void;
  /** The composer draft a pick joins, and the send path for a pick sent from the page. */
  readonly draftTarget: Accessor<ComposerThreadTarget | null>;
  readonly sendAnnotation: (annotation: PreviewAnnotationPayload, image: PreviewAnnotationImage | null) => void;
}

const threadPicks = (input: ThreadPreviewInput): PreviewPickSink => ({
  addAnnotation: (annotation) => {
    const target = input.draftTarget();
    if (target) composerDraftStore.addPreviewAnnotation(target, annotation);
  },
  addImage: (image) => {
    const target = input.draftTarget();
    if (target) composerDraftStore.addImage(target, image);
  },
  sendAnnotation: input.sendAnnotation,
});

/** Float over chat: a second press on a floating tab brings it back into the panel. */
const floatTab = (thread: ScopedThreadRef, tabId: string, closePanel: () => void) => {
  const key = scopedThreadKey(thread);
  if (selectThreadPreviewMiniPlayer(previewMiniPlayerStore.getState(), key)?.tabId === tabId) {
    closePreviewMiniPlayer(key);
    return;
  }
  // The panel lets go of the tab first: while it shows the tab the player would close at once.
  closePanel();
  openPreviewMiniPlayer(key, tabId);
};

/** Where the thread's floating player is and how large, while it has one. */
export const threadMiniPlayerPlacement = (thread: () => ScopedThreadRef | null): Accessor<PreviewMiniPlayerState | null> =>
  createStoreSelector(previewMiniPlayerStore, (records) => {
    const ref = thread();
    return ref && isPreviewSupportedInRuntime() ? selectThreadPreviewMiniPlayer(records, scopedThreadKey(ref)) : null;
  });

/** The thread's floating browser tab, while it has one. */
export function ThreadPreviewMiniPlayerMount(props: { readonly thread: ScopedThreadRef | null; readonly bottomInset: number; readonly onOpenInPanel: (tabId: string) => void }): JSX.Element {
  const tabId = createStoreSelector(previewMiniPlayerStore, (records) =>
    props.thread && isPreviewSupportedInRuntime() ? (selectThreadPreviewMiniPlayer(records, scopedThreadKey(props.thread))?.tabId ?? null) : null,
  );
  return (
    <Show when={props.thread && tabId() ? { thread: props.thread, tabId: tabId()! } : null} keyed>
      {(open) => (
        <SafeBoundary name="Preview mini player" silent>
          <LazyThreadPreviewMiniPlayer thread={open.thread} tabId={open.tabId} bottomInset={props.bottomInset} onOpenInPanel={props.onOpenInPanel} />
        </SafeBoundary>
      )}
    </Show>
  );
}

const sameIds = (a: ReadonlyArray<string> | null, b: ReadonlyArray<string> | null) =>
  a === b || (a !== null && b !== null && a.length === b.length && a.every((id, index) => id === b[index]));

/** Must run inside the thread view's owner: it follows the routed thread's tabs on the server while the view lives. */
export const threadPanelPreviews = (input: ThreadPreviewInput): PanelPreviews => {
  const supported = isPreviewSupportedInRuntime();
  if (supported) createPreviewSessionSync(input.registry, input.atoms, input.thread);
  const threadKey = () => {
    const thread = input.thread();
    return thread ? scopedThreadKey(thread) : null;
  };
  const state = createThreadPreviewState(threadKey);
  // Unknown until the server's first list: a stored panel tab must not be dropped for a list nobody has read yet.
  const sessionTabIds = createMemo(() => (supported && state().serverEpoch !== null ? Object.keys(state().sessions) : null), null, { equals: sameIds });
  // A floating tab the server ended goes with it.
  createEffect(() => {
    const key = threadKey();
    const ids = sessionTabIds();
    const floating = key === null ? null : (selectThreadPreviewMiniPlayer(previewMiniPlayerStore.getState(), key)?.tabId ?? null);
    if (key !== null && ids !== null && floating !== null && !ids.includes(floating)) closePreviewMiniPlayer(key);
  });
  const titles = createMemo(() =>
    Object.fromEntries(
      Object.values(state().sessions).map((session) => {
        const nav = session.navStatus;
        return [session.tabId, nav._tag === "Idle" ? { idle: true } : { title: nav.title, url: nav.url, idle: false }];
      }),
    ),
  );
  const floatingTabId = createStoreSelector(previewMiniPlayerStore, (records) => {
    const key = threadKey();
    return key === null ? null : (selectThreadPreviewMiniPlayer(records, key)?.tabId ?? null);
  });
  const closeFloating = () => {
    const key = threadKey();
    if (key !== null) closePreviewMiniPlayer(key);
  };
  return { ...threadPanelPreviewsFor(input, sessionTabIds, () => state().activeTabId), titles, floatingTabId, closeFloating };
};

const threadPanelPreviewsFor = (
  input: ThreadPreviewInput,
  sessionTabIds: Accessor<ReadonlyArray<string> | null>,
  activeTabId: Accessor<string | null>,
): Omit<PanelPreviews, "titles" | "floatingTabId" | "closeFloating"> => ({
  supported: isPreviewSupportedInRuntime,
  sessionTabIds,
  activeTabId,
  close: (tabId) => {
    const thread = input.thread();
    if (thread) void closePreviewSession(input.registry, input.atoms, thread, tabId);
  },
  open: async () => {
    const thread = input.thread();
    if (!thread) return null;
    const exit = await openPreviewSession(input.registry, input.atoms, thread);
    if (Exit.isSuccess(exit)) return exit.value.tabId;
    // A refused tab (the thread or the server has the most it allows open) says why instead of doing nothing.
    const error = Cause.squash(exit.cause);
    toastManager.add({ type: "error", title: "Unable to open browser tab", description: error instanceof Error && error.message !== "" ? error.message : "An error occurred." } as never);
    return null;
  },
  render:
    (tabId) =>
    (): JSX.Element => (
      <Show when={input.thread()} keyed>
        {(thread) => (
          <LazyPreviewPanel
            thread={thread}
            tabId={tabId()}
            configuredUrls={getConfiguredPreviewUrls(input.scripts())}
            visible={input.visible()}
            onFloat={(id) => floatTab(thread, id, input.closePanel)}
            picks={threadPicks(input)}
          />
        )}
      </Show>
    ),
});

const exitFailure = (exit: Exit.Exit<unknown, unknown>): unknown => (Exit.isFailure(exit) ? exit.cause : undefined);

/** Links and workspace files of a reply open in a new browser tab of the thread, brought to the front of the panel. */
export const threadPreviewActions = (
  input: Pick<ThreadPreviewInput, "registry" | "atoms">,
  openBrowserSurface: (tabId: string) => void,
): Pick<MarkdownEnvironmentActions, "openUrlInPreview" | "openFileInPreview"> => {
  const openUrl = async (thread: ScopedThreadRef, url: string) => {
    const exit = await openPreviewSession(input.registry, input.atoms, thread, url);
    if (Exit.isFailure(exit)) return failure(exitFailure(exit));
    openBrowserSurface(exit.value.tabId);
    return success(undefined);
  };
  return {
    openUrlInPreview: async (thread, url) => {
      if (!thread) return failure(new BrowserPreviewUnavailableError(PREVIEW_THREAD_REQUIRED));
      if (!isPreviewSupportedInRuntime()) return failure(new BrowserPreviewUnavailableError(PREVIEW_UNAVAILABLE_IN_RUNTIME));
      return openUrl(thread, url);
    },
    openFileInPreview: async (thread, path) => {
      // The file goes to the browser by a signed address of its environment, so that must be reachable first.
      if (!thread || input.atoms.readPreparedConnection(thread.environmentId) === null)
        return failure(new BrowserPreviewUnavailableError(PREVIEW_ENVIRONMENT_NOT_CONNECTED));
      if (!isPreviewSupportedInRuntime()) return failure(new BrowserPreviewUnavailableError(PREVIEW_UNAVAILABLE_IN_RUNTIME));
      let url: string;
      try {
        url = await workspaceFileAssetUrl(input.registry, input.atoms, thread, path);
      } catch (cause) {
        return failure(cause);
      }
      return openUrl(thread, url);
    },
  };
};

/** A web link activated in one of the thread's terminals: a local one may open in a browser tab of the thread. */
export const threadTerminalLinks =
  (input: Pick<ThreadPreviewInput, "registry" | "atoms">, thread: Accessor<ScopedThreadRef | null>, openBrowserSurface: (tabId: string) => void) =>
  (url: string, position: { readonly x: number; readonly y: number }, fallback: (url: string) => void): void => {
    const current = thread();
    const menu = readLocalApi()?.contextMenu;
    void openTerminalLinkInPreview(url, position, { environmentId: current?.environmentId ?? "", threadId: current?.threadId ?? "" }, {
      previewSupported: isPreviewSupportedInRuntime(),
      showMenu: menu ? (items, at) => menu.show(items, at) : null,
      openPreview: (address) => (current ? openPreviewSession(input.registry, input.atoms, current, address) : Promise.reject(new BrowserPreviewUnavailableError(PREVIEW_THREAD_REQUIRED))),
      showTab: openBrowserSurface,
      openInSystemBrowser: fallback,
    });
  };
