// The one right panel store of the window and a thread's panel as a Solid value.
import type { ScopedThreadRef } from "@kavri/contracts";
import type { Accessor } from "solid-js";
import { createStoreSelector } from "../../lib/reactive.ts";
import { createRightPanelStore, selectThreadRightPanelState, type RightPanelStore } from "./rightPanelStore.logic.ts";
import type { ThreadRightPanelState } from "./rightPanelSurfaces.logic.ts";

let shared: RightPanelStore | null = null;

/** Created on first use, over localStorage. */
export const rightPanelStore = (): RightPanelStore => (shared ??= createRightPanelStore());

/** The thread's panel (the empty one without a thread), re-read when the store changes. */
export function createThreadRightPanelState(store: RightPanelStore, ref: Accessor<ScopedThreadRef | null>): Accessor<ThreadRightPanelState> {
  return createStoreSelector(store.store, (state) => selectThreadRightPanelState(state, ref()));
}
