// Mirrors the browser-local preference stores into the client settings (the durable record account sync
// publishes): the theme both ways, the sidebar's project expansion and order both ways, and, once per run, the
// preferences earlier releases kept under their own localStorage keys. Nothing is read or written before the
// client settings have loaded, so a fresh start never writes defaults over the stored record.
import { EditorId, type ClientSettings, type ClientSettingsPatch, type ClientThemePreferences } from "@kavri/contracts";
import { Schema } from "effect";
import { createDepsReactions } from "../lib/depsReactions.ts";
import { createOscillationBreaker } from "../lib/oscillationBreaker.ts";
import { createSharedService } from "../lib/sharedService.ts";
import { getLocalStorageItem } from "../lib/storage.ts";
import { settingsStore } from "./clientSettingsStore.ts";
import { uiStateStore, type UiState } from "./uiStateStore.ts";
import { TYPOGRAPHY_ADVANCED_STORAGE_KEY } from "./theme/appearanceFonts.ts";
import {
  applyClientThemePreferences,
  hasStoredThemePreferences,
  readClientThemePreferences,
  subscribeToThemePreferenceChanges,
} from "./theme/theme.ts";

export const THEME_MIRROR_PAUSED_MESSAGE =
  "KavriCode stopped mirroring theme changes into settings for a minute: the theme store and the synced settings were rewriting each other in a loop.";
export const LEGACY_MIGRATION_FAILED_MESSAGE = "KavriCode could not migrate a legacy client preference.";

export interface ClientPreferenceSyncDeps {
  readonly settings: Pick<
    typeof settingsStore,
    "subscribeClientSettingsHydration" | "getClientSettingsHydratedSnapshot" | "subscribeClientSettings" | "getClientSettings" | "updateClientSettings"
  >;
  readonly theme: {
    readonly hasStoredThemePreferences: () => boolean;
    readonly readClientThemePreferences: () => ClientThemePreferences;
    readonly applyClientThemePreferences: (preferences: ClientThemePreferences) => void;
    readonly subscribeToThemePreferenceChanges: (listener: () => void) => () => void;
  };
  readonly sidebar: () => {
    readonly state: () => Pick<UiState, "projectExpandedById" | "projectOrder">;
    readonly setProjectPreferences: (patch: Partial<Pick<UiState, "projectExpandedById" | "projectOrder">>) => void;
    readonly subscribe: (listener: () => void) => () => void;
  };
  readonly readRawStorage: (key: string) => string | null;
  readonly now: () => number;
  readonly queue?: (run: () => void) => void;
}

/** JSON text with object keys in order, so two normalizations of one value compare equal. */
const stableJson = (value: unknown): string =>
  JSON.stringify(value, (_key, inner: unknown) =>
    inner !== null && typeof inner === "object" && !Array.isArray(inner)
      ? Object.fromEntries(Object.entries(inner as Record<string, unknown>).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)))
      : inner,
  );

const DismissedKeys = Schema.Struct({ keys: Schema.Array(Schema.String) });

/** The one patch of every legacy preference that applies; a failing read ends the reading but keeps what was found. */
export const collectLegacyClientPreferences = (settings: ClientSettings, readRaw: (key: string) => string | null): ClientSettingsPatch => {
  const patch: Record<string, unknown> = {};
  const rows: ReadonlyArray<() => void> = [
    () => {
      const editor = getLocalStorageItem("kavricode:last-editor", EditorId);
      if (settings.preferredEditor === null && editor !== null) patch["preferredEditor"] = editor;
    },
    () => {
      if (settings.renderMarkdownPreferred === false && getLocalStorageItem("kavricode.renderMarkdown", Schema.Boolean) === true) patch["renderMarkdownPreferred"] = true;
    },
    () => {
      if (settings.typographyAdvanced === false && getLocalStorageItem(TYPOGRAPHY_ADVANCED_STORAGE_KEY, Schema.Boolean) === true) patch["typographyAdvanced"] = true;
    },
    () => {
      const width = getLocalStorageItem("chat_thread_sidebar_width", Schema.Finite);
      if (settings.sidebarWidth === null && width !== null) patch["sidebarWidth"] = width;
    },
    () => {
      if (settings.fileExplorerOpen === true && getLocalStorageItem("kavricode.fileExplorerOpen", Schema.Boolean) === false) patch["fileExplorerOpen"] = false;
    },
    () => {
      const width = getLocalStorageItem("kavricode:preview-panel-width", Schema.Finite);
      if (settings.previewPanelWidth === null && width !== null) patch["previewPanelWidth"] = width;
    },
    () => {
      const width = getLocalStorageItem("kavricode.qlix.docked-panel-width.v1", Schema.Finite);
      if (settings.qlixDockedPanelWidth === null && width !== null) patch["qlixDockedPanelWidth"] = width;
    },
    () => {
      const scripts = getLocalStorageItem("kavricode:last-invoked-script-by-project", Schema.Record({ key: Schema.String, value: Schema.String }));
      if (Object.keys(settings.lastInvokedScriptByProjectId).length === 0 && scripts !== null) patch["lastInvokedScriptByProjectId"] = scripts;
    },
    () => {
      if (readRaw("kavricode:last-enabled-project-grouping-mode") === "repository_path") patch["sidebarLastEnabledProjectGroupingMode"] = "repository_path";
    },
    () => {
      const stored = getLocalStorageItem("kavricode:provider-update-dismissals:v1", DismissedKeys);
      if (settings.dismissedProviderUpdateNotificationKeys.length === 0 && stored && stored.keys.length > 0) patch["dismissedProviderUpdateNotificationKeys"] = stored.keys;
    },
    () => {
      const stored = getLocalStorageItem("kavricode:version-mismatch-dismissals:v1", DismissedKeys);
      if (settings.dismissedVersionMismatchKeys.length === 0 && stored && stored.keys.length > 0) patch["dismissedVersionMismatchKeys"] = stored.keys;
    },
  ];
  try {
    for (const row of rows) row();
  } catch (error) {
    console.warn(LEGACY_MIGRATION_FAILED_MESSAGE, error);
  }
  return patch as ClientSettingsPatch;
};

/** Runs the mirror until the returned stop function is called. */
export const runClientPreferenceSync = (deps: ClientPreferenceSyncDeps): (() => void) => {
  const store = deps.settings;
  let hydrated = store.getClientSettingsHydratedSnapshot();
  let settings = store.getClientSettings();
  let applyingTheme = false;
  let applyingSidebar = false;
  let appliedThemeReadback: string | undefined;
  let migratedLegacyPreferences = false;
  const breaker = createOscillationBreaker(10, 3_000, 60_000, () => console.error(THEME_MIRROR_PAUSED_MESSAGE));

  const reactions = createDepsReactions(
    [
      {
        deps: () => [hydrated, settings],
        run: () => {
          if (!hydrated || migratedLegacyPreferences) return;
          migratedLegacyPreferences = true;
          const patch = collectLegacyClientPreferences(settings, deps.readRawStorage);
          if (Object.keys(patch).length > 0) store.updateClientSettings(patch);
        },
      },
      {
        deps: () => [hydrated, settings.theme],
        run: () => {
          if (!hydrated) return;
          const theme = settings.theme;
          if (!theme.configuredByUser) {
            if (deps.theme.hasStoredThemePreferences()) store.updateClientSettings({ theme: deps.theme.readClientThemePreferences() });
            return;
          }
          // Storage that already holds this very value (the mirror's own write coming back) needs no second repaint.
          const stored = stableJson(deps.theme.readClientThemePreferences());
          if (stored === stableJson(theme)) {
            appliedThemeReadback = stored;
            return;
          }
          applyingTheme = true;
          try {
            deps.theme.applyClientThemePreferences(theme);
          } catch (error) {
            // The settings keep their value; the next change of the settings theme applies it again.
            console.error("KavriCode could not apply the synced theme.", error);
            return;
          } finally {
            applyingTheme = false;
          }
          appliedThemeReadback = stableJson(deps.theme.readClientThemePreferences());
        },
      },
      {
        deps: () => [hydrated, settings.theme],
        run: () => {
          if (!hydrated) return;
          return deps.theme.subscribeToThemePreferenceChanges(() => {
            if (applyingTheme || !deps.theme.hasStoredThemePreferences()) return;
            const preferences = deps.theme.readClientThemePreferences();
            const text = stableJson(preferences);
            if (text === stableJson(settings.theme) || text === appliedThemeReadback) return;
            if (breaker.hit(deps.now())) return;
            store.updateClientSettings({ theme: preferences });
          });
        },
      },
      {
        deps: () => [hydrated, settings.sidebarProjectExpandedById, settings.sidebarProjectOrder, settings.sidebarUiConfiguredByUser],
        run: () => {
          if (!hydrated) return;
          const sidebar = deps.sidebar();
          const local = sidebar.state();
          if (!settings.sidebarUiConfiguredByUser) {
            store.updateClientSettings({
              sidebarUiConfiguredByUser: true,
              sidebarProjectExpandedById: local.projectExpandedById,
              sidebarProjectOrder: local.projectOrder,
            });
            return;
          }
          if (stableJson(settings.sidebarProjectExpandedById) === stableJson(local.projectExpandedById) && stableJson(settings.sidebarProjectOrder) === stableJson(local.projectOrder)) return;
          applyingSidebar = true;
          try {
            sidebar.setProjectPreferences({ projectExpandedById: settings.sidebarProjectExpandedById, projectOrder: [...settings.sidebarProjectOrder] });
          } finally {
            applyingSidebar = false;
          }
        },
      },
      {
        deps: () => [hydrated, settings.sidebarProjectExpandedById, settings.sidebarProjectOrder],
        run: () => {
          if (!hydrated) return;
          const sidebar = deps.sidebar();
          const seenExpanded = stableJson(settings.sidebarProjectExpandedById);
          const seenOrder = stableJson(settings.sidebarProjectOrder);
          return sidebar.subscribe(() => {
            if (applyingSidebar) return;
            const local = sidebar.state();
            if (stableJson(local.projectExpandedById) === seenExpanded && stableJson(local.projectOrder) === seenOrder) return;
            store.updateClientSettings({
              sidebarUiConfiguredByUser: true,
              sidebarProjectExpandedById: local.projectExpandedById,
              sidebarProjectOrder: local.projectOrder,
            });
          });
        },
      },
    ],
    deps.queue,
  );

  const stopHydration = store.subscribeClientSettingsHydration(() => {
    hydrated = store.getClientSettingsHydratedSnapshot();
    reactions.schedule();
  });
  const stopSettings = store.subscribeClientSettings(() => {
    settings = store.getClientSettings();
    reactions.schedule();
  });
  hydrated = store.getClientSettingsHydratedSnapshot();
  settings = store.getClientSettings();
  reactions.flush();
  return () => {
    stopHydration();
    stopSettings();
    reactions.dispose();
  };
};

const pageStorageText = (key: string): string | null => (typeof window === "undefined" ? null : window.localStorage.getItem(key));

/** The page's mirror: started by the app root, stopped with its last release. */
export const startClientPreferenceSync = createSharedService(() =>
  runClientPreferenceSync({
    settings: settingsStore,
    theme: { hasStoredThemePreferences, readClientThemePreferences, applyClientThemePreferences, subscribeToThemePreferenceChanges },
    sidebar: uiStateStore,
    readRawStorage: pageStorageText,
    now: Date.now,
  }),
);
