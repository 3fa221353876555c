// The project-grouping switch over a three-way mode: off is "separate", and on again restores whichever grouping was
// last in use, remembered in the client settings.
import type { ClientSettings, SidebarProjectGroupingMode } from "@kavri/contracts";

export const isProjectGroupingEnabled = (mode: SidebarProjectGroupingMode): boolean => mode !== "separate";

export const projectGroupingModeFromToggle = (enabled: boolean, lastEnabledMode: SidebarProjectGroupingMode): SidebarProjectGroupingMode =>
  !enabled ? "separate" : lastEnabledMode === "repository_path" ? "repository_path" : "repository";

export const readLastEnabledProjectGroupingMode = (settings: Pick<ClientSettings, "sidebarLastEnabledProjectGroupingMode">): SidebarProjectGroupingMode =>
  settings.sidebarLastEnabledProjectGroupingMode;

export function rememberEnabledProjectGroupingMode(
  mode: SidebarProjectGroupingMode,
  update: (patch: Pick<ClientSettings, "sidebarLastEnabledProjectGroupingMode">) => void,
): void {
  if (mode !== "separate") update({ sidebarLastEnabledProjectGroupingMode: mode });
}
