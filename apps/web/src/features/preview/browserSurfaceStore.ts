// Where each desktop tab is shown, by runtime tab id. A slot (the right panel's browser tab or the floating mini
// player) claims a tab and presents its rectangle; the tab's hosted view lays the page out inside it and reports back
// where the page ended up. The latest claimer wins; the slot that lost finds out on its next present.
import { createPlainStore } from "../../lib/plainStore.ts";
import type { ContentPresentation } from "./previewViewport.logic.ts";

export interface SurfaceRect {
  readonly x: number;
  readonly y: number;
  readonly width: number;
  readonly height: number;
}

export interface BrowserSurfaceState {
  readonly rect: SurfaceRect | null;
  readonly visible: boolean;
  readonly content: ContentPresentation | null;
  /** In fit mode: the page's presentation when the fitting slot took it, i.e. the size to keep. */
  readonly fittedSourceContent: ContentPresentation | null;
  readonly fitSourceContent: boolean;
  readonly cornerRadius: number;
  readonly updatedAt: number;
  readonly owner: symbol | null;
}

type Records = Readonly<Record<string, BrowserSurfaceState>>;

const EMPTY: BrowserSurfaceState = { rect: null, visible: false, content: null, fittedSourceContent: null, fitSourceContent: false, cornerRadius: 0, updatedAt: 0, owner: null };

const store = createPlainStore<Records>({});

const sameRect = (a: SurfaceRect | null, b: SurfaceRect | null) => a === b || (!!a && !!b && a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height);
const sameContent = (a: ContentPresentation | null, b: ContentPresentation | null) =>
  a === b || (!!a && !!b && sameRect(a, b) && a.scale === b.scale && a.scrollLeft === b.scrollLeft && a.scrollTop === b.scrollTop);

const update = (tabId: string, change: (current: BrowserSurfaceState | undefined) => BrowserSurfaceState | undefined) =>
  store.set((records) => {
    const current = records[tabId];
    const next = change(current);
    return next === undefined || next === current ? records : { ...records, [tabId]: next };
  });

export const browserSurfaceStore = {
  getState: store.getState,
  subscribe: store.subscribe,
  claim(tabId: string, owner: symbol, fit: boolean): void {
    update(tabId, (current) => {
      if (current?.owner === owner) return current;
      const base = current ?? EMPTY;
      return { ...base, owner, visible: false, fitSourceContent: fit, fittedSourceContent: fit ? base.content : null, updatedAt: Date.now() };
    });
  },
  /** False when the owner has lost the surface. */
  present(tabId: string, owner: symbol, rect: SurfaceRect | null, visible: boolean, cornerRadius: number): boolean {
    const current = store.getState()[tabId];
    if (current?.owner !== owner) return false;
    if (sameRect(current.rect, rect) && current.visible === visible && current.cornerRadius === cornerRadius) return true;
    update(tabId, () => ({ ...current, rect, visible, cornerRadius, updatedAt: Date.now() }));
    return true;
  },
  presentContent(tabId: string, content: ContentPresentation | null): void {
    update(tabId, (current) => {
      const base = current ?? EMPTY;
      const fitted = base.fitSourceContent && base.fittedSourceContent === null ? content : base.fittedSourceContent;
      if (current && sameContent(base.content, content) && fitted === base.fittedSourceContent) return current;
      return { ...base, content, fittedSourceContent: fitted, updatedAt: Date.now() };
    });
  },
  release(tabId: string, owner: symbol): void {
    update(tabId, (current) => (current?.owner !== owner ? current : { ...current, owner: null, visible: false, fitSourceContent: false, fittedSourceContent: null, updatedAt: Date.now() }));
  },
};

/** A slot's hold on a tab's surface. */
export function acquireBrowserSurface(tabId: string, fit = false): { readonly present: (rect: SurfaceRect | null, visible: boolean, cornerRadius?: number) => boolean; readonly release: () => void } {
  const owner = Symbol(tabId);
  let released = false;
  browserSurfaceStore.claim(tabId, owner, fit);
  return {
    present: (rect, visible, cornerRadius = 0) => !released && browserSurfaceStore.present(tabId, owner, rect, visible, cornerRadius),
    release: () => {
      if (released) return;
      released = true;
      browserSurfaceStore.release(tabId, owner);
    },
  };
}

export const resolveBrowserSurfacePanelRect = (records: Records, tabId: string): SurfaceRect | null => records[tabId]?.rect ?? null;
