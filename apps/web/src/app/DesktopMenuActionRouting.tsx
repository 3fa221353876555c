// Renderless host: while the app shell is mounted, the desktop shell's menu actions move the router.
import { useLocation, useNavigate } from "@solidjs/router";
import { onCleanup, onMount } from "solid-js";
import { getDesktopBridge } from "@kavri/contracts/desktopBridgeApi";
import { followDesktopMenuActions } from "./desktopMenuActions.ts";

export function DesktopMenuActionRouting() {
  const location = useLocation();
  const navigate = useNavigate();
  onMount(() => {
    const view = { pathname: () => location.pathname, navigate: (to: string) => navigate(to) };
    onCleanup(followDesktopMenuActions(getDesktopBridge(), view));
  });
  return null;
}
