// The workspace around every route: the thread sidebar (column, sheet on narrow windows) beside the routed view,
// with the sidebar toggle in the title bar. The sidebar reads the optional account from here.
import { ErrorBoundary, onCleanup, onMount, type JSX } from "solid-js";
import { ShellSidebarFrame } from "../features/sidebar/ShellSidebar.tsx";
import { createAccountView, SidebarAccountProvider } from "../features/account/accountView.tsx";
import { createStartNewThreadFromContext, QlixStatusBar } from "./shellHosts.tsx";
import { FIRST_USE_CHUNKS, preloadWhenIdle } from "./idlePreload.ts";

function Region(props: { readonly name: string; readonly message: string; readonly children: JSX.Element }) {
  return (
    <ErrorBoundary
      fallback={(error) => {
        console.error(`[${props.name}]`, error);
        return <p role="alert" class="p-4 text-sm opacity-70">{props.message}</p>;
      }}
    >
      {props.children}
    </ErrorBoundary>
  );
}

export function AppShell(props: { readonly children: JSX.Element }) {
  onMount(() => onCleanup(preloadWhenIdle(FIRST_USE_CHUNKS)));
  const startNewThreadFromContext = createStartNewThreadFromContext();
  return (
    <SidebarAccountProvider account={createAccountView()}>
      <ShellSidebarFrame startNewThreadFromContext={startNewThreadFromContext}>
        <Region name="Workspace view" message="Couldn't render this view.">
          {props.children}
        </Region>
        <Region name="Status bar" message="Couldn't render the status bar.">
          <QlixStatusBar />
        </Region>
      </ShellSidebarFrame>
    </SidebarAccountProvider>
  );
}
