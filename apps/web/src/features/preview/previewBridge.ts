// The preview part of the desktop bridge, read once: null in a plain browser, where the in-app browser is unavailable.
import type { DesktopPreviewBridge } from "@kavri/contracts";
import { getDesktopBridge } from "@kavri/contracts/desktopBridgeApi";

let read = false;
let bridge: DesktopPreviewBridge | null = null;

export const previewBridge = (): DesktopPreviewBridge | null => {
  if (!read) {
    read = true;
    bridge = (typeof window === "undefined" ? undefined : getDesktopBridge()?.preview) ?? null;
  }
  return bridge;
};

export const isPreviewSupportedInRuntime = (): boolean => previewBridge() !== null;
