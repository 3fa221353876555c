// What the window's shortcuts know of the route: the server thread it shows, whether that thread's terminal drawer
// is open and whether its right panel shows the in-app browser, so a binding whose `when` names an open terminal or
// preview can fire from anywhere on the page; and the whole context a key is resolved with.
import type { ScopedThreadRef } from "@kavri/client-runtime";
import type { ScopedThreadRef as PanelThreadRef } from "@kavri/contracts";
import type { KeybindingContext } from "@kavri/shared/keybindings";
import { createMemo, type Accessor } from "solid-js";
import { isPreviewFocused } from "../features/preview/index.ts";
import { activeRightPanelSurface, createThreadRightPanelState, rightPanelStore } from "../features/rightPanel/index.ts";
import { createThreadTerminalUiState, getTerminalFocusOwner, terminalUiStateStore } from "../features/terminal/index.ts";

export interface RouteShortcutContext {
  readonly serverThreadRef: Accessor<ScopedThreadRef | null>;
  readonly terminalOpen: Accessor<boolean>;
  readonly previewOpen: Accessor<boolean>;
}

/** Must run inside a reactive owner; `serverThreadRef` is the server thread the route shows (a draft route has none). */
export function createRouteShortcutContext(serverThreadRef: Accessor<ScopedThreadRef | null>): RouteShortcutContext {
  const drawer = createThreadTerminalUiState(terminalUiStateStore(), serverThreadRef);
  // the panel store keys by the branded ref; the ids are the same
  const panel = createThreadRightPanelState(rightPanelStore(), () => serverThreadRef() as PanelThreadRef | null);
  const terminalOpen = createMemo(() => serverThreadRef() !== null && drawer().terminalOpen);
  const previewOpen = createMemo(() => serverThreadRef() !== null && activeRightPanelSurface(panel())?.kind === "preview");
  return { serverThreadRef, terminalOpen, previewOpen };
}

/** The context a key pressed now is resolved with: focus read from the page, openness from the route. */
export const shortcutContextNow = (route: RouteShortcutContext): KeybindingContext => ({
  terminalFocus: getTerminalFocusOwner() !== null,
  terminalOpen: route.terminalOpen(),
  previewFocus: isPreviewFocused(),
  previewOpen: route.previewOpen(),
});
