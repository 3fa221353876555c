// The right panel beside a thread: its tabs ("surfaces": diff, files, a file, previews, terminals, MCP, the account
// pool), which one shows, whether the panel is open, all kept per thread in browser storage; and the frame's width
// rules. The surfaces' own contents live in their features.

export * from "./rightPanelSurfaces.logic.ts";
export {
  RIGHT_PANEL_STORAGE_KEY,
  createRightPanelStore,
  migratePersistedRightPanelState,
  selectThreadRightPanelState,
  type RightPanelStore,
  type RightPanelStoreState,
} from "./rightPanelStore.logic.ts";
export * from "./panelWidth.logic.ts";
export * from "./rightPanelChrome.logic.ts";
export { createResizableWidth, type ResizableWidth, type ResizableWidthOptions } from "./createResizableWidth.ts";
export { rightPanelStore, createThreadRightPanelState } from "./rightPanelState.ts";
export { RightPanel, PanelShell, type RightPanelProps } from "./RightPanel.tsx";
export { RightPanelTabs, OpenSurfacePicker, type RightPanelSurfaceContent, type RightPanelTabsProps } from "./RightPanelTabs.tsx";
