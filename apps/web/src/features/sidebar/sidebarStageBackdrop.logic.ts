// Which release stage the primary server is on, and how the sidebar header shows it (an artwork or a small pill).
export type SidebarStageBackdropVariant = "stable" | "nightly" | "dev";
export type EnvironmentIdentificationMode = "artwork" | "pill" | "none";

const NIGHTLY_VERSION = /-nightly\.\d{8}\.\d+$/;

/** "Nightly" for a nightly server build whatever the application's own stage; else the application's label. */
export const resolveEnvironmentStageLabel = (serverVersion: string | null | undefined, appStageLabel: string): string =>
  serverVersion && NIGHTLY_VERSION.test(serverVersion) ? "Nightly" : appStageLabel;

export const resolveSidebarStageBackdropVariant = (stageLabel: string, enabled = true): SidebarStageBackdropVariant | null => {
  if (!enabled) return null;
  switch (stageLabel.trim().toLowerCase()) {
    case "stable":
    case "latest":
      return "stable";
    case "nightly":
      return "nightly";
    case "dev":
      return "dev";
    default:
      return null;
  }
};

export const resolveEnvironmentIdentificationPillLabel = (stageLabel: string): "Dev" | "Nightly" | null => {
  const stage = stageLabel.trim().toLowerCase();
  return stage === "dev" ? "Dev" : stage === "nightly" ? "Nightly" : null;
};

/** What the header draws for a mode and stage: the artwork, the pill, or neither. */
export const resolveStageIdentification = (
  mode: EnvironmentIdentificationMode,
  stageLabel: string,
): { readonly backdrop: SidebarStageBackdropVariant | null; readonly pill: "Dev" | "Nightly" | null } => ({
  backdrop: resolveSidebarStageBackdropVariant(stageLabel, mode === "artwork"),
  pill: mode === "pill" ? resolveEnvironmentIdentificationPillLabel(stageLabel) : null,
});
