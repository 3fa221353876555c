// The right panel's model for one thread: the ordered surfaces (tabs), which one is active and whether the panel is
// open. Surfaces only point at what they show (a preview tab, terminals, a file path); each feature keeps its own
// state. Every operation returns the same object when it changes nothing, so callers can skip writes.

export type RightPanelKind = "diff" | "files" | "file" | "preview" | "terminal" | "mcp" | "qlix";
export type RightPanelSingletonKind = "diff" | "files" | "mcp" | "qlix";
export type TerminalSplitDirection = "horizontal" | "vertical";

export type RightPanelSurface =
  | { readonly kind: RightPanelSingletonKind; readonly id: RightPanelSingletonKind }
  | { readonly kind: "preview"; readonly id: string; readonly resourceId: string | null }
  | {
      readonly kind: "terminal";
      readonly id: string;
      readonly resourceId: string;
      readonly terminalIds: ReadonlyArray<string>;
      readonly activeTerminalId: string;
      readonly splitDirection?: TerminalSplitDirection;
    }
  | { readonly kind: "file"; readonly id: string; readonly relativePath: string; readonly revealLine: number | null; readonly revealRequestId: number };

export type TerminalSurface = Extract<RightPanelSurface, { kind: "terminal" }>;

export interface ThreadRightPanelState {
  readonly isOpen: boolean;
  readonly activeSurfaceId: string | null;
  readonly surfaces: ReadonlyArray<RightPanelSurface>;
}

export const EMPTY_RIGHT_PANEL_STATE: ThreadRightPanelState = Object.freeze({ isOpen: false, activeSurfaceId: null, surfaces: Object.freeze([]) });

export const SINGLETON_KINDS: ReadonlyArray<RightPanelSingletonKind> = ["diff", "files", "mcp", "qlix"];
export const BROWSER_PLACEHOLDER_ID = "browser:new";
export const browserSurfaceId = (tabId: string): string => `browser:${tabId}`;
export const terminalSurfaceId = (terminalId: string): string => `terminal:${terminalId}`;
export const fileSurfaceId = (relativePath: string): string => `file:${relativePath}`;

/** A line to scroll to: truncated and at least 1; null when absent or not a finite number. */
export const normalizeRevealLine = (line: unknown): number | null =>
  typeof line === "number" && Number.isFinite(line) ? Math.max(1, Math.trunc(line)) : null;

const isEmpty = (state: ThreadRightPanelState) => !state.isOpen && state.activeSurfaceId === null && state.surfaces.length === 0;
const find = (state: ThreadRightPanelState, id: string) => state.surfaces.find((surface) => surface.id === id);

const patch = (state: ThreadRightPanelState, next: Partial<ThreadRightPanelState>): ThreadRightPanelState => {
  const merged = { ...state, ...next };
  return merged.isOpen === state.isOpen && merged.activeSurfaceId === state.activeSurfaceId && merged.surfaces === state.surfaces ? state : merged;
};

/** Adds the surface unless its id is there (the stored one stays, in place); opens the panel and activates it. */
const addAndActivate = (state: ThreadRightPanelState, surface: RightPanelSurface): ThreadRightPanelState =>
  patch(state, { surfaces: find(state, surface.id) ? state.surfaces : [...state.surfaces, surface], isOpen: true, activeSurfaceId: surface.id });

export const openSurfaceKind = (state: ThreadRightPanelState, kind: Exclude<RightPanelKind, "file" | "terminal">): ThreadRightPanelState => {
  if (kind === "preview") {
    const preview = state.surfaces.find((surface) => surface.kind === "preview");
    return preview ? patch(state, { isOpen: true, activeSurfaceId: preview.id }) : addAndActivate(state, { kind: "preview", id: BROWSER_PLACEHOLDER_ID, resourceId: null });
  }
  return addAndActivate(state, { kind, id: kind });
};

export const openBrowser = (state: ThreadRightPanelState, tabId: string | null): ThreadRightPanelState => {
  if (tabId === null) return addAndActivate(state, { kind: "preview", id: BROWSER_PLACEHOLDER_ID, resourceId: null });
  const withoutPlaceholder = state.surfaces.some((surface) => surface.id === BROWSER_PLACEHOLDER_ID)
    ? patch(state, { surfaces: state.surfaces.filter((surface) => surface.id !== BROWSER_PLACEHOLDER_ID) })
    : state;
  return addAndActivate(withoutPlaceholder, { kind: "preview", id: browserSurfaceId(tabId), resourceId: tabId });
};

export const openFile = (state: ThreadRightPanelState, relativePath: string, line?: number | null): ThreadRightPanelState => {
  const id = fileSurfaceId(relativePath);
  const surfaces = state.surfaces.filter((surface) => surface.kind !== "files");
  const previous = surfaces.find((surface) => surface.id === id);
  const file: RightPanelSurface = {
    kind: "file",
    id,
    relativePath,
    revealLine: normalizeRevealLine(line),
    revealRequestId: previous?.kind === "file" ? previous.revealRequestId + 1 : 1,
  };
  return {
    isOpen: true,
    activeSurfaceId: id,
    surfaces: previous ? surfaces.map((surface) => (surface.id === id ? file : surface)) : [...surfaces, file],
  };
};

export const openTerminal = (state: ThreadRightPanelState, terminalId: string): ThreadRightPanelState =>
  addAndActivate(state, { kind: "terminal", id: terminalSurfaceId(terminalId), resourceId: terminalId, terminalIds: [terminalId], activeTerminalId: terminalId });

const replaceSurface = (state: ThreadRightPanelState, surface: RightPanelSurface): ThreadRightPanelState =>
  patch(state, { surfaces: state.surfaces.map((entry) => (entry.id === surface.id ? surface : entry)) });

export const splitTerminal = (
  state: ThreadRightPanelState,
  surfaceId: string,
  terminalId: string,
  direction: TerminalSplitDirection = "horizontal",
): ThreadRightPanelState => {
  const surface = find(state, surfaceId);
  if (surface?.kind !== "terminal") return state;
  const { splitDirection: _dropped, ...rest } = surface;
  const split: TerminalSurface = {
    ...rest,
    terminalIds: surface.terminalIds.includes(terminalId) ? surface.terminalIds : [...surface.terminalIds, terminalId],
    activeTerminalId: terminalId,
    ...(direction === "vertical" ? { splitDirection: "vertical" as const } : {}),
  };
  return patch(replaceSurface(state, split), { isOpen: true, activeSurfaceId: surfaceId });
};

export const activateTerminal = (state: ThreadRightPanelState, surfaceId: string, terminalId: string): ThreadRightPanelState => {
  const surface = find(state, surfaceId);
  if (surface?.kind !== "terminal" || !surface.terminalIds.includes(terminalId)) return state;
  const active = surface.activeTerminalId === terminalId ? state : replaceSurface(state, { ...surface, activeTerminalId: terminalId });
  return patch(active, { activeSurfaceId: surfaceId });
};

export const closeSurface = (state: ThreadRightPanelState, surfaceId: string): ThreadRightPanelState => {
  const index = state.surfaces.findIndex((surface) => surface.id === surfaceId);
  if (index < 0) return state;
  const surfaces = state.surfaces.filter((_, at) => at !== index);
  const activeSurfaceId =
    state.activeSurfaceId === surfaceId ? (surfaces[Math.min(index, surfaces.length - 1)]?.id ?? null) : state.activeSurfaceId;
  return { surfaces, activeSurfaceId, isOpen: state.isOpen && surfaces.length > 0 };
};

export const closeTerminal = (state: ThreadRightPanelState, surfaceId: string, terminalId: string): ThreadRightPanelState => {
  const surface = find(state, surfaceId);
  if (surface?.kind !== "terminal" || !surface.terminalIds.includes(terminalId)) return state;
  const terminalIds = surface.terminalIds.filter((id) => id !== terminalId);
  if (terminalIds.length === 0) return closeSurface(state, surfaceId);
  const activeTerminalId = surface.activeTerminalId === terminalId ? terminalIds[terminalIds.length - 1]! : surface.activeTerminalId;
  return replaceSurface(state, { ...surface, terminalIds, activeTerminalId });
};

export const activateSurface = (state: ThreadRightPanelState, surfaceId: string): ThreadRightPanelState =>
  find(state, surfaceId) ? patch(state, { isOpen: true, activeSurfaceId: surfaceId }) : state;

export const closeOtherSurfaces = (state: ThreadRightPanelState, surfaceId: string): ThreadRightPanelState => {
  const surface = find(state, surfaceId);
  if (!surface || state.surfaces.length === 1) return state;
  return { surfaces: [surface], activeSurfaceId: surfaceId, isOpen: true };
};

export const closeSurfacesToRight = (state: ThreadRightPanelState, surfaceId: string): ThreadRightPanelState => {
  const index = state.surfaces.findIndex((surface) => surface.id === surfaceId);
  if (index < 0 || index === state.surfaces.length - 1) return state;
  const surfaces = state.surfaces.slice(0, index + 1);
  const activeKept = surfaces.some((surface) => surface.id === state.activeSurfaceId);
  return { ...state, surfaces, activeSurfaceId: activeKept ? state.activeSurfaceId : surfaceId };
};

export const closeAllSurfaces = (state: ThreadRightPanelState): ThreadRightPanelState =>
  isEmpty(state) ? state : EMPTY_RIGHT_PANEL_STATE;

export const reconcileBrowserSurfaces = (state: ThreadRightPanelState, tabIds: ReadonlyArray<string>): ThreadRightPanelState => {
  const tabs = new Set(tabIds);
  const others = state.surfaces.filter((surface) => surface.kind !== "preview");
  const kept = state.surfaces.filter((surface) => surface.kind === "preview" && surface.resourceId !== null && tabs.has(surface.resourceId));
  const present = new Set(kept.map((surface) => (surface.kind === "preview" ? surface.resourceId : null)));
  const added: RightPanelSurface[] = tabIds
    .filter((tabId, index) => !present.has(tabId) && tabIds.indexOf(tabId) === index)
    .map((tabId) => ({ kind: "preview", id: browserSurfaceId(tabId), resourceId: tabId }));
  const surfaces = [...others, ...kept, ...added];
  const unchanged = surfaces.length === state.surfaces.length && surfaces.every((surface, index) => surface === state.surfaces[index]);
  if (unchanged) return state;
  let activeSurfaceId = state.activeSurfaceId;
  if (activeSurfaceId !== null && !surfaces.some((surface) => surface.id === activeSurfaceId)) {
    activeSurfaceId = (surfaces.find((surface) => surface.kind === "preview") ?? surfaces[0])?.id ?? null;
  }
  return { ...state, surfaces, activeSurfaceId };
};

export const reconcileFileSurfaces = (state: ThreadRightPanelState, workspaceAvailable: boolean): ThreadRightPanelState => {
  if (workspaceAvailable) return state;
  const surfaces = state.surfaces.filter((surface) => surface.kind !== "files" && surface.kind !== "file");
  if (surfaces.length === state.surfaces.length) return state;
  const activeSurfaceId = surfaces.some((surface) => surface.id === state.activeSurfaceId) ? state.activeSurfaceId : (surfaces.at(-1)?.id ?? null);
  return { surfaces, activeSurfaceId, isOpen: state.isOpen && surfaces.length > 0 };
};

export const showPanel = (state: ThreadRightPanelState): ThreadRightPanelState => patch(state, { isOpen: true });
export const closePanel = (state: ThreadRightPanelState): ThreadRightPanelState => patch(state, { isOpen: false });
export const togglePanelVisibility = (state: ThreadRightPanelState): ThreadRightPanelState => patch(state, { isOpen: !state.isOpen });

/** The active surface when the panel is open, else null. */
export const activeRightPanelSurface = (state: ThreadRightPanelState): RightPanelSurface | null =>
  state.isOpen && state.activeSurfaceId !== null ? (find(state, state.activeSurfaceId) ?? null) : null;

export const toggleSurfaceKind = (state: ThreadRightPanelState, kind: Exclude<RightPanelKind, "file" | "terminal">): ThreadRightPanelState =>
  activeRightPanelSurface(state)?.kind === kind ? closePanel(state) : openSurfaceKind(state, kind);

export const isEmptyRightPanelState = isEmpty;
