// The sidebar's bottom row. It holds the update pills and the Settings entry once the update notices and the
// settings pages exist; until then the row keeps their places empty.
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
