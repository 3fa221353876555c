import { DEFAULT_CLIENT_SETTINGS } from "@kavri/contracts";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createClientSettingsStore } from "./clientSettingsStore.ts";
import { LEGACY_MIGRATION_FAILED_MESSAGE, runClientPreferenceSync, THEME_MIRROR_PAUSED_MESSAGE } from "./clientPreferenceSync.ts";
import { createUiStateStore } from "./uiStateStore.ts";
import * as theme from "./theme/theme.ts";

const settle = async () => {
  for (let index = 0; index < 5; index++) await new Promise((done) => setTimeout(done, 0));
};

/** The real stores over a shell that answers `stored` once `release` is called (at once by default). */
const setup = (options: { stored?: Record<string, unknown> | null; held?: boolean } = {}) => {
  let release!: () => void;
  const gate = options.held ? new Promise<void>((done) => (release = done)) : Promise.resolve();
  const writes: Array<Record<string, unknown>> = [];
  const store = createClientSettingsStore({
    persistence: () => ({
      getClientSettings: async () => (await gate, options.stored ?? null),
      setClientSettings: async (record: Record<string, unknown>) => void writes.push(record),
    }),
  });
  const sidebar = createUiStateStore(undefined);
  let clock = 0;
  const update = vi.spyOn(store, "updateClientSettings");
  const stop = runClientPreferenceSync({
    settings: store,
    theme,
    sidebar: () => sidebar,
    readRawStorage: (key) => localStorage.getItem(key),
    now: () => clock,
  });
  return { store, sidebar, writes, update, stop, release: () => release?.(), tick: (ms: number) => (clock += ms) };
};

let stops: Array<() => void> = [];
const started = (options?: Parameters<typeof setup>[0]) => {
  const run = setup(options);
  stops.push(run.stop);
  return run;
};

beforeEach(() => localStorage.clear());
afterEach(() => {
  for (const stop of stops) stop();
  stops = [];
  vi.restoreAllMocks();
});

describe("before the client settings have loaded", () => {
  it("writes nothing into settings for a theme change or an expanded project", async () => {
    const { update, sidebar, release, store } = started({ held: true });
    theme.setThemePreference("grove");
    sidebar.setProjectExpanded("p1", true);
    await settle();
    expect(update).not.toHaveBeenCalled();
    release();
    await settle();
    // Once loaded, the local choices are adopted.
    expect(store.getClientSettings().theme).toMatchObject({ configuredByUser: true, preference: "grove" });
    expect(store.getClientSettings().sidebarProjectExpandedById).toEqual({ p1: true });
  });
});

describe("the theme", () => {
  it("copies a stored theme into untouched settings, and leaves the default when nothing is stored", async () => {
    localStorage.setItem("kavricode:theme", "ocean");
    const first = started();
    await settle();
    expect(first.store.getClientSettings().theme).toMatchObject({ configuredByUser: true, preference: "ocean" });

    localStorage.clear();
    const second = started();
    await settle();
    expect(second.store.getClientSettings().theme).toEqual(DEFAULT_CLIENT_SETTINGS.theme);
  });

  it("writes a synced theme into storage without writing the notification back", async () => {
    const { store, update } = started();
    await settle();
    update.mockClear();
    store.applySyncedClientSettings({ theme: { configuredByUser: true, preference: "iris", appearanceMode: "dark", halves: null, customThemes: [] } });
    await settle();
    expect(localStorage.getItem("kavricode:theme")).toBe("iris");
    expect(document.documentElement.getAttribute("data-theme-id")).toBe("iris");
    expect(update).not.toHaveBeenCalled();
  });

  it("mirrors nine of ten changes within three seconds, then pauses for a minute and says so once", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { store, update, tick } = started();
    await settle();
    update.mockClear();
    const choices = ["grove", "ocean", "ember", "iris", "kavricode", "light", "dark", "grove", "ocean", "ember", "iris"];
    for (const choice of choices.slice(0, 10)) {
      tick(250);
      theme.setThemePreference(choice);
    }
    await settle();
    expect(update).toHaveBeenCalledTimes(9);
    expect(store.getClientSettings().theme.preference).toBe("ocean");
    tick(30_000);
    theme.setThemePreference(choices[10]!);
    await settle();
    expect(update).toHaveBeenCalledTimes(9);
    expect(error.mock.calls.filter(([message]) => message === THEME_MIRROR_PAUSED_MESSAGE)).toHaveLength(1);
    tick(31_000);
    theme.setThemePreference("grove");
    expect(update).toHaveBeenCalledTimes(10);
  });
});

describe("the sidebar", () => {
  it("copies the sidebar into untouched settings, then follows settings and local reorders both ways", async () => {
    const { store, sidebar } = started();
    sidebar.setProjectExpanded(["a", "b"], true);
    await settle();
    expect(store.getClientSettings()).toMatchObject({ sidebarUiConfiguredByUser: true, sidebarProjectExpandedById: { a: true, b: true } });

    store.applySyncedClientSettings({ sidebarProjectOrder: ["b", "a"] });
    await settle();
    expect(sidebar.state().projectOrder).toEqual(["b", "a"]);

    sidebar.reorderProjects(["b", "a"], ["a"], ["b"]);
    await settle();
    expect(store.getClientSettings().sidebarProjectOrder).toEqual(sidebar.state().projectOrder);
    expect(sidebar.state().projectOrder).toEqual(["a", "b"]);
  });
});

describe("the legacy migration", () => {
  it("writes one patch of what applies, once, and never deletes the legacy keys", async () => {
    const legacy = {
      "kavricode:last-editor": '"vscode"',
      "kavricode.renderMarkdown": "true",
      "kavricode:typography-advanced": "true",
      "chat_thread_sidebar_width": "312",
      "kavricode.fileExplorerOpen": "false",
      "kavricode:last-enabled-project-grouping-mode": "repository_path",
      "kavricode:provider-update-dismissals:v1": '{"keys":["codex@1"]}',
    };
    for (const [key, value] of Object.entries(legacy)) localStorage.setItem(key, value);
    const { store, update } = started();
    await settle();
    const migrations = update.mock.calls.filter(([patch]) => "sidebarWidth" in patch);
    expect(migrations).toEqual([
      [
        {
          preferredEditor: "vscode",
          renderMarkdownPreferred: true,
          typographyAdvanced: true,
          sidebarWidth: 312,
          fileExplorerOpen: false,
          sidebarLastEnabledProjectGroupingMode: "repository_path",
          dismissedProviderUpdateNotificationKeys: ["codex@1"],
        },
      ],
    ]);
    store.updateClientSettings({ sidebarWidth: null });
    await settle();
    expect(store.getClientSettings().sidebarWidth).toBeNull();
    for (const [key, value] of Object.entries(legacy)) expect(localStorage.getItem(key)).toBe(value);
  });

  it("ignores a grouping mode other than repository_path", async () => {
    localStorage.setItem("kavricode:last-enabled-project-grouping-mode", "repository");
    const { store } = started();
    await settle();
    expect(store.getClientSettings().sidebarLastEnabledProjectGroupingMode).toBe(DEFAULT_CLIENT_SETTINGS.sidebarLastEnabledProjectGroupingMode);
  });

  it("ends at a failing read with the warning and still writes what it collected", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    localStorage.setItem("kavricode.renderMarkdown", "true");
    localStorage.setItem("chat_thread_sidebar_width", "wide");
    localStorage.setItem("kavricode:preview-panel-width", "400");
    const { store } = started();
    await settle();
    expect(warn).toHaveBeenCalledWith(LEGACY_MIGRATION_FAILED_MESSAGE, expect.anything());
    expect(store.getClientSettings()).toMatchObject({ renderMarkdownPreferred: true, sidebarWidth: null, previewPanelWidth: null });
  });
});
