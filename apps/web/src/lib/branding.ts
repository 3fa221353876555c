// The product's name, stage and version as the window title and error screens show them.
import { getDesktopBridge } from "@kavri/contracts";

export const formatAppDisplayName = (baseName: string, stageLabel: string): string =>
  stageLabel.trim().toLowerCase() === "latest" ? baseName : `${baseName} (${stageLabel})`;

const branding = (() => {
  try {
    return getDesktopBridge()?.getAppBranding() ?? null;
  } catch {
    return null;
  }
})();

export const APP_BASE_NAME: string = branding?.baseName ?? "KavriCode";
export const APP_STAGE_LABEL: string = branding?.stageLabel ?? (import.meta.env.DEV ? "Dev" : "Alpha");
export const APP_DISPLAY_NAME: string = branding?.displayName ?? formatAppDisplayName(APP_BASE_NAME, APP_STAGE_LABEL);
export const APP_VERSION: string = (import.meta.env["VITE_APP_VERSION"] as string | undefined) || "0.0.0";

export const resolveServerBackedAppStageLabel = (serverVersion: string | null | undefined, fallback: string): string =>
  serverVersion && /-nightly\.\d{8}\.\d+$/.test(serverVersion) ? "Nightly" : fallback;

export const resolveServerBackedAppDisplayName = (
  baseName: string,
  fallbackDisplayName: string,
  fallbackStageLabel: string,
  serverVersion: string | null | undefined,
): string => {
  const stage = resolveServerBackedAppStageLabel(serverVersion, fallbackStageLabel);
  return stage === fallbackStageLabel ? fallbackDisplayName : formatAppDisplayName(baseName, stage);
};
