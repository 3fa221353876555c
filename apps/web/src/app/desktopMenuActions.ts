// The desktop shell's own menu and accelerators (Ctrl+, among them) reach the page as named actions; the app
// shell turns the ones it knows into navigation.
import type { DesktopBridge } from "@kavri/contracts/desktopBridgeApi";

const SETTINGS_PATH = "/settings";

const isUnderSettings = (pathname: string): boolean => pathname === SETTINGS_PATH || pathname.startsWith(`${SETTINGS_PATH}/`);

/** Where a menu action leads from `pathname`, or null when it leads nowhere (unknown, or already there). */
const menuActionTarget = (action: string, pathname: string): string | null => {
  if (action === "open-settings") return isUnderSettings(pathname) ? null : SETTINGS_PATH;
  return null;
};

/**
 * Follows the bridge's menu actions for as long as the answered remover is not called; without a bridge (a plain
 * browser page) there is nothing to follow.
 */
export const followDesktopMenuActions = (
  bridge: Pick<DesktopBridge, "onMenuAction"> | undefined,
  view: { readonly pathname: () => string; readonly navigate: (to: string) => void },
): (() => void) => {
  if (typeof bridge?.onMenuAction !== "function") return () => undefined;
  return bridge.onMenuAction((action) => {
    const to = menuActionTarget(action, view.pathname());
    if (to !== null) view.navigate(to);
  });
};
