// The automation host's decisions, apart from its calls: which operations it offers, which tab a request targets,
// when the session list must be fetched first, what `open` reuses and whether it shows the mini player, when a
// rendered viewport counts as applied, when a failed resize rolls back, what a status answer holds, and which
// stream events are served.
import type { PreviewAutomationOperation, PreviewAutomationStatus, PreviewAutomationStreamEvent, PreviewSessionSnapshot, PreviewViewportSetting } from "@kavri/contracts";
import { PREVIEW_AUTOMATION_OPERATIONS, PREVIEW_AUTOMATION_RETIRED_OPERATIONS } from "@kavri/contracts";
import type { ThreadPreviewState } from "./previewState.logic.ts";
import { browserViewportSettingKey } from "./previewViewport.logic.ts";

/** Recording is left out so that no server routes it here. */
export const PREVIEW_AUTOMATION_HOST_OPERATIONS: ReadonlyArray<PreviewAutomationOperation> = PREVIEW_AUTOMATION_OPERATIONS.filter(
  (operation) => !PREVIEW_AUTOMATION_RETIRED_OPERATIONS.includes(operation),
);

export const DEFAULT_PREVIEW_AUTOMATION_VIEWPORT: PreviewViewportSetting = { _tag: "freeform", width: 1280, height: 800 };
export const PRESENTATION_SETTLE_MS = 500;
export const PRESENTATION_POLL_MS = 16;
export const AUTOMATION_POLL_MS = 50;
export const VIEWPORT_TOLERANCE_PX = 1;

export const createPreviewAutomationClientId = (random: (bytes: Uint8Array) => Uint8Array = (bytes) => crypto.getRandomValues(bytes)): string =>
  `preview-${Array.from(random(new Uint8Array(16)), (byte) => byte.toString(16).padStart(2, "0")).join("")}`;

/** The list is fetched when the thread knows nothing yet, or the request names no tab, or one the thread lacks. */
export const needsPreviewAutomationSessionSync = (state: ThreadPreviewState, tabId: string | null): boolean =>
  Object.keys(state.sessions).length === 0 || tabId === null || state.sessions[tabId] === undefined;

export const resolvePreviewAutomationTarget = (state: ThreadPreviewState, tabId: string | null): string | null => tabId ?? state.snapshot?.tabId ?? null;

export interface OpenInputFlags {
  readonly tabId?: string | undefined;
  readonly open?: boolean | undefined;
  readonly show?: boolean | undefined;
  readonly reuseExistingTab?: boolean | undefined;
}

/** The tab `open` reuses (none when told not to, or when a named tab is unknown) and its session. */
export function resolvePreviewAutomationOpenTab(
  state: ThreadPreviewState,
  requestTabId: string | null,
  input: OpenInputFlags,
): { readonly tabId: string | null; readonly session: PreviewSessionSnapshot | null } {
  if (input.reuseExistingTab === false) return { tabId: null, session: null };
  const tabId = requestTabId !== null ? (state.sessions[requestTabId] ? requestTabId : null) : (state.snapshot?.tabId ?? null);
  if (tabId === null) return { tabId: null, session: null };
  return { tabId, session: state.sessions[tabId] ?? state.snapshot };
}

/** `open` wins over its older name `show`; with neither the player is shown. */
export const shouldOpenPreviewMiniPlayer = (input: OpenInputFlags): boolean => input.open ?? input.show ?? true;

/** A page is expected (so the desktop tab must come up) when an address was given or the session has been somewhere. */
export const previewAutomationOpenNeedsOverlay = (session: PreviewSessionSnapshot | null, urlGiven: boolean): boolean =>
  session !== null && (urlGiven || session.navStatus._tag !== "Idle");

/** A tab that automation created gets a desktop-sized page instead of whatever the panel happens to measure. */
export const previewAutomationDefaultViewport = (session: PreviewSessionSnapshot | null, created: boolean): PreviewViewportSetting | null =>
  session !== null && created && (session.viewport === undefined || session.viewport._tag === "fill") ? DEFAULT_PREVIEW_AUTOMATION_VIEWPORT : null;

export interface ViewportMeasurement {
  readonly appliedKey: string | null;
  readonly declared: { readonly width: number; readonly height: number } | null;
  readonly rendered: { readonly width: number; readonly height: number } | null;
}

const near = (a: number, b: number) => Math.abs(a - b) <= VIEWPORT_TOLERANCE_PX;

export function isPreviewViewportReady(setting: PreviewViewportSetting, measured: ViewportMeasurement): boolean {
  if (measured.appliedKey !== browserViewportSettingKey(setting) || !measured.declared || !measured.rendered) return false;
  const expected = setting._tag === "fill" ? measured.declared : { width: setting.width, height: setting.height };
  if (setting._tag !== "fill" && (measured.declared.width !== setting.width || measured.declared.height !== setting.height)) return false;
  return near(measured.rendered.width, expected.width) && near(measured.rendered.height, expected.height);
}

/** Only the resize's own effect is undone: not after a server restart, a newer resize, or when nothing changed. */
export const shouldRollbackPreviewViewport = (input: {
  readonly previousEpoch: string | null;
  readonly currentEpoch: string | null;
  readonly requested: PreviewViewportSetting;
  readonly latest: PreviewViewportSetting | null;
  readonly previous: PreviewViewportSetting;
}): boolean =>
  input.previousEpoch === input.currentEpoch &&
  input.latest !== null &&
  browserViewportSettingKey(input.latest) === browserViewportSettingKey(input.requested) &&
  browserViewportSettingKey(input.previous) !== browserViewportSettingKey(input.requested);

/** A positive integer, else null: what a size attribute or a page's measurement must be to count. */
export const positiveInteger = (value: unknown): number | null => {
  const number = typeof value === "string" && value.trim() !== "" ? Number(value) : value;
  return typeof number === "number" && Number.isInteger(number) && number > 0 ? number : null;
};

export const readRenderedSize = (value: unknown): { width: number; height: number } | null => {
  if (!Array.isArray(value) || value.length !== 2) return null;
  const [width, height] = [positiveInteger(value[0]), positiveInteger(value[1])];
  return width !== null && height !== null ? { width, height } : null;
};

export interface StatusFacts {
  readonly session: PreviewSessionSnapshot | null;
  readonly visible: boolean;
  readonly viewport: { readonly width: number; readonly height: number } | null;
  /** The desktop's own status when it has reported the tab. */
  readonly desktop: PreviewAutomationStatus | null;
  readonly bridgeAvailable: boolean;
}

export function composePreviewAutomationStatus(facts: StatusFacts): PreviewAutomationStatus {
  const session = facts.session;
  const interfaceMembers = {
    tabId: session?.tabId ?? null,
    visible: session !== null && facts.visible,
    ...(session !== null ? { viewportSetting: session.viewport ?? ({ _tag: "fill" } as const) } : {}),
    ...(facts.viewport !== null ? { viewport: facts.viewport } : {}),
  };
  if (facts.desktop !== null) {
    const { viewportSetting: _setting, viewport: _viewport, ...desktop } = facts.desktop;
    return { ...desktop, ...interfaceMembers } as PreviewAutomationStatus;
  }
  const nav = session?.navStatus;
  const visited = nav !== undefined && nav._tag !== "Idle" ? nav : null;
  return {
    available: facts.bridgeAvailable,
    url: visited?.url ?? null,
    title: visited && "title" in visited ? ((visited as { title?: string | null }).title ?? null) : null,
    loading: nav?._tag === "Loading",
    ...interfaceMembers,
  } as PreviewAutomationStatus;
}

/** What the consumer remembers between stream values. */
export interface ConsumerState {
  readonly current: string | null;
  readonly announced: boolean;
  readonly published: string | null;
}

export const INITIAL_CONSUMER_STATE: ConsumerState = { current: null, announced: false, published: null };

/**
 * One stream value: the next state, the connection to publish (when it changed) and the request to serve (when the
 * event is one this host answers). A request from another connection is dropped once the current one was announced.
 */
export function consumePreviewAutomationEvent(
  state: ConsumerState,
  event: PreviewAutomationStreamEvent,
): { readonly state: ConsumerState; readonly publish: string | null; readonly serve: boolean } {
  let next = state;
  let serve = false;
  if (event.type === "connected") next = { ...next, current: event.connectionId, announced: true };
  else if (next.current === null || next.current === event.connectionId || !next.announced) {
    if (next.current !== event.connectionId) next = { ...next, current: event.connectionId, announced: false };
    serve = true;
  }
  const publish = serve || event.type === "connected" ? (event.connectionId !== next.published ? event.connectionId : null) : null;
  if (publish !== null) next = { ...next, published: publish };
  return { state: next, publish, serve };
}
