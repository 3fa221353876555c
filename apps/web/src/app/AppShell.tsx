// The workspace around every route: the thread sidebar (column, sheet on narrow windows) beside the routed view,
// with the sidebar toggle in the title bar, each region in a boundary of its own. The sidebar reads the optional
// account from here; the desktop shell's menu actions (its Ctrl+, among them) are followed from here too.
import { onCleanup, onMount, type JSX } from "solid-js";
import { ShellSidebarFrame } from "../features/sidebar/ShellSidebar.tsx";
import { createAccountView, SidebarAccountProvider } from "../features/account/accountView.tsx";
import { createStartNewThreadFromContext, QlixStatusBar } from "./shellHosts.tsx";
import { FIRST_USE_CHUNKS, preloadWhenIdle } from "./idlePreload.ts";
import { SafeBoundary } from "../ui/boundary/index.ts";
import { DesktopMenuActionRouting } from "./DesktopMenuActionRouting.tsx";

export function AppShell(props: { readonly children: JSX.Element }) {
  onMount(() => onCleanup(preloadWhenIdle(FIRST_USE_CHUNKS)));
  const startNewThreadFromContext = createStartNewThreadFromContext();
  return (
    <SidebarAccountProvider account={createAccountView()}>
      <DesktopMenuActionRouting />
      <ShellSidebarFrame startNewThreadFromContext={startNewThreadFromContext}>
        <SafeBoundary name="Workspace view" message="Couldn't render this view." fallbackClass="m-4">
          {props.children}
        </SafeBoundary>
        <SafeBoundary name="Status bar" message="Couldn't render the status bar.">
          <QlixStatusBar />
        </SafeBoundary>
      </ShellSidebarFrame>
    </SidebarAccountProvider>
  );
}
