// Projects as every list shows them: grouped (one repository on several machines is one entry) and ordered by
// their newest thread, by creation or by hand.

export {
  buildSidebarProjectPickerEntries,
  buildSidebarProjectSnapshots,
  type SidebarProjectMember,
  type SidebarProjectPickerEntry,
  type SidebarProjectSnapshot,
} from "./projectGrouping.ts";
export { orderItemsByPreferredIds, sortLogicalProjectsForSidebar, sortScopedProjectsForSidebar } from "./projectOrder.logic.ts";
