// The sidebar's bottom row: the update pills above the Settings entry; each place stays empty while it has nothing
// to show.
import type { JSX } from "solid-js";

export function SidebarChromeFooter(props: { readonly updatePills?: JSX.Element; readonly settingsEntry?: JSX.Element }) {
  return (
    <div data-slot="sidebar-chrome-footer" class="flex shrink-0 flex-col gap-1 px-(--sidebar-content-inset) pb-(--sidebar-content-inset) empty:hidden">
      <div data-slot="sidebar-update-pills" class="flex flex-col gap-1 empty:hidden">
        {props.updatePills}
      </div>
      <div data-slot="sidebar-settings-entry" class="empty:hidden">
        {props.settingsEntry}
      </div>
    </div>
  );
}
