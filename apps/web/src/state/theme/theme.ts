// The interface's theme choice: kept in localStorage (the boot page reads the same keys before the app arrives),
// applied to the document, told to the desktop shell (light, dark or following the system), and announced to
// subscribers. One module-level copy: the app shell, the settings and the preference mirror all read this one.
import { safeErrorLogAttributes } from "@kavri/client-runtime/connection/errorLog";
import type { ClientThemePreferences, DesktopTheme } from "@kavri/contracts";
import { Schema } from "effect";
import { removeLocalStorageItem, setLocalStorageItem } from "../../lib/storage.ts";
import { readDesktopHost } from "../../platform/desktopHost.ts";
import {
  canonicalThemePreference,
  isKnownThemePreference,
  getThemePreferenceMode,
  parseThemeHalves,
  resolveDesktopTheme,
  resolveThemeAppearance,
  resolveThemeHalf,
  themeColorVariable,
  themeHalvesText,
  themePaletteFor,
  THEME_COLOR_ROLES,
  type ThemeAppearance,
  type ThemeHalves,
  type ThemePreference,
  type ThemePreferenceMode,
} from "./themePalette.logic.ts";

export const THEME_STORAGE_KEY = "kavricode:theme";
export const THEME_APPEARANCE_MODE_STORAGE_KEY = "kavricode:theme-appearance-mode";
export const THEME_FOLLOW_SYSTEM_STORAGE_KEY = "kavricode:theme-follow-system";
export const THEME_HALVES_STORAGE_KEY = "kavricode:theme-halves:v1";
const DARK_QUERY = "(prefers-color-scheme: dark)";

export interface ThemeSnapshot {
  readonly theme: ThemePreference;
  readonly systemDark: boolean;
  readonly followSystem: boolean;
  readonly appearanceMode: ThemePreferenceMode;
  readonly themeHalves: ThemeHalves | null;
}

export class ThemeStorageError extends Error {
  readonly _tag = "ThemeStorageError";
  constructor(
    readonly operation: "read" | "write",
    readonly storageKey: string,
    override readonly cause: unknown,
    readonly theme?: string,
  ) {
    super(`Failed to ${operation} theme preference for ${storageKey}.`);
  }
}

export class DesktopThemeSyncError extends Error {
  readonly _tag = "DesktopThemeSyncError";
  constructor(
    readonly theme: DesktopTheme,
    override readonly cause: unknown,
  ) {
    super(`Failed to sync the ${theme} theme to the desktop shell.`);
  }
}

/** The stored form of a mix: the theme each appearance wears. */
const StoredThemeHalves = Schema.Struct({ light: Schema.optional(Schema.String), dark: Schema.optional(Schema.String) });

const hasBrowser = (): boolean => typeof window !== "undefined" && typeof document !== "undefined";
const storage = (): Storage => window.localStorage;

const listeners = new Set<() => void>();
let snapshot: ThemeSnapshot | undefined;
let snapshotStale = true;
let lastDesktopTheme: DesktopTheme | undefined;
let lastApplied: string | undefined;
let latchedReadFailure: ThemeStorageError | undefined;
let echoedCustomThemes: ReadonlyArray<unknown> = [];

const logStorageError = (error: ThemeStorageError) =>
  console.error(error.message, {
    operation: error.operation,
    storageKey: error.storageKey,
    ...(error.theme !== undefined ? { theme: error.theme } : {}),
    ...safeErrorLogAttributes(error.cause),
  });

const systemPrefersDark = (): boolean => {
  try {
    return window.matchMedia(DARK_QUERY).matches;
  } catch {
    return false;
  }
};

// -- Reading ------------------------------------------------------------------------------------------------------------

/** The stored preference in canonical form; "system" when missing or unrecognised; throws when storage cannot be read. */
export const readThemePreference = (): ThemePreference => {
  if (!hasBrowser()) return "system";
  let stored: string | null;
  try {
    stored = storage().getItem(THEME_STORAGE_KEY);
  } catch (cause) {
    throw new ThemeStorageError("read", THEME_STORAGE_KEY, cause);
  }
  return stored !== null && isKnownThemePreference(stored) ? canonicalThemePreference(stored) : "system";
};

const guardedPreference = (): ThemePreference => {
  if (latchedReadFailure) return "system";
  try {
    return readThemePreference();
  } catch (error) {
    latchedReadFailure = error as ThemeStorageError;
    logStorageError(latchedReadFailure);
    return "system";
  }
};

const tryRead = (key: string): string | null | undefined => {
  try {
    return storage().getItem(key);
  } catch {
    return undefined;
  }
};

export const readThemeHalves = (): ThemeHalves | null => (hasBrowser() ? parseThemeHalves(tryRead(THEME_HALVES_STORAGE_KEY) ?? null) : null);

/** The stored mode; else the legacy follow flag; else the preference's own mode; else "light". */
export const readAppearanceModePreference = (preference: ThemePreference): ThemePreferenceMode => {
  if (!hasBrowser()) return "system";
  const stored = tryRead(THEME_APPEARANCE_MODE_STORAGE_KEY);
  if (stored === "light" || stored === "dark" || stored === "system") return stored;
  const legacy = tryRead(THEME_FOLLOW_SYSTEM_STORAGE_KEY);
  const follows = legacy === "true" ? true : legacy === "false" ? false : preference === "system";
  if (follows) return "system";
  return getThemePreferenceMode(preference) ?? "light";
};

export const hasStoredThemePreferences = (): boolean => {
  if (!hasBrowser()) return false;
  try {
    const s = storage();
    return [THEME_STORAGE_KEY, THEME_APPEARANCE_MODE_STORAGE_KEY, THEME_HALVES_STORAGE_KEY].some((key) => s.getItem(key) !== null);
  } catch {
    return false;
  }
};

export const readClientThemePreferences = (): ClientThemePreferences => {
  const preference = guardedPreference();
  return {
    configuredByUser: hasStoredThemePreferences(),
    preference,
    appearanceMode: readAppearanceModePreference(preference),
    halves: readThemeHalves(),
    customThemes: [...echoedCustomThemes],
  };
};

// -- Applying -----------------------------------------------------------------------------------------------------------

/** Writes the palette of a built-in theme onto the root (or clears it, so the stylesheet's standard look applies). */
export const applyThemePalette = (
  preference: ThemePreference,
  appearance?: ThemeAppearance,
  root: HTMLElement = document.documentElement,
): ReturnType<typeof themePaletteFor> => {
  const palette = themePaletteFor(preference, appearance);
  if (!palette) {
    root.removeAttribute("data-theme-id");
    for (const role of THEME_COLOR_ROLES) root.style.removeProperty(themeColorVariable(role));
    return palette;
  }
  root.setAttribute("data-theme-id", palette.id);
  for (const role of THEME_COLOR_ROLES) root.style.setProperty(themeColorVariable(role), palette.colors[role]);
  return palette;
};

let lastChromeColor: string | undefined;
const TRANSPARENT = new Set(["", "transparent", "rgba(0, 0, 0, 0)", "rgba(0 0 0 / 0)"]);

/** Paints the root, the body and the theme-color meta in the page's chrome colour (what the browser's own bars show). */
export const syncBrowserChromeTheme = (): void => {
  if (!hasBrowser() || !document.body) return;
  const root = document.documentElement;
  const main = document.querySelector<HTMLElement>("main[data-slot='sidebar-inset']") ?? document.querySelector<HTMLElement>("[data-slot='sidebar-inner']") ?? document.body;
  const candidates = [
    root.hasAttribute("data-theme-id") ? getComputedStyle(root).getPropertyValue("--app-chrome-background") : "",
    getComputedStyle(main).backgroundColor,
    getComputedStyle(document.body).backgroundColor,
  ];
  const chosen = candidates.map((value) => value.trim()).find((value) => !TRANSPARENT.has(value.toLowerCase()));
  if (chosen !== undefined) writeBrowserChromeColor(chosen);
};

/** Takes back the chrome colour written on the root and the body, so the stylesheet's own shows through. */
const clearBrowserChromeColor = (): void => {
  lastChromeColor = undefined;
  document.documentElement.style.removeProperty("background-color");
  document.body?.style.removeProperty("background-color");
};

/** Paints the root, the body and the theme-color meta in `chosen`, without reading any style. */
const writeBrowserChromeColor = (chosen: string): void => {
  const root = document.documentElement;
  // the same colour again is not written: a write restyles the whole document
  if (chosen === lastChromeColor && root.style.backgroundColor !== "" && document.querySelector("meta[name='theme-color']") !== null) return;
  lastChromeColor = chosen;
  root.style.backgroundColor = chosen;
  document.body.style.backgroundColor = chosen;
  const metas = document.querySelectorAll<HTMLMetaElement>("meta[name='theme-color']");
  if (metas.length === 0) {
    const meta = document.createElement("meta");
    meta.name = "theme-color";
    meta.setAttribute("data-dynamic-theme-color", "true");
    meta.content = chosen;
    document.head.append(meta);
  }
  for (const meta of metas) meta.content = chosen;
};

export const syncDesktopThemePreference = async (
  bridge: { readonly setTheme: (theme: DesktopTheme) => Promise<void> },
  preference: ThemePreference,
  followSystem: boolean,
  mode: ThemePreferenceMode,
  halves: ThemeHalves | null,
): Promise<void> => {
  const theme = resolveDesktopTheme(preference, followSystem, mode, halves);
  try {
    await bridge.setTheme(theme);
  } catch (cause) {
    throw new DesktopThemeSyncError(theme, cause);
  }
};

const syncDesktop = (preference: ThemePreference, followSystem: boolean, mode: ThemePreferenceMode, halves: ThemeHalves | null) => {
  const theme = resolveDesktopTheme(preference, followSystem, mode, halves);
  if (theme === lastDesktopTheme) return;
  const host = readDesktopHost();
  if (!host) return;
  lastDesktopTheme = theme;
  syncDesktopThemePreference(host, preference, followSystem, mode, halves).catch((error: DesktopThemeSyncError) => {
    console.error(error.message, { theme: error.theme, ...safeErrorLogAttributes(error.cause) });
    // Only forget the value when nothing newer was sent meanwhile, so the next apply retries it.
    if (lastDesktopTheme === theme) lastDesktopTheme = undefined;
  });
};

const apply = (preference: ThemePreference, suppressTransitions: boolean): void => {
  if (!hasBrowser()) return;
  const mode = readAppearanceModePreference(preference);
  const followSystem = mode === "system";
  const systemDark = followSystem ? systemPrefersDark() : false;
  const halves = readThemeHalves();
  const state = [preference, systemDark, followSystem, mode, themeHalvesText(halves)].join("\u0000");
  if (state === lastApplied) {
    syncDesktop(preference, followSystem, mode, halves);
    return;
  }
  const root = document.documentElement;
  if (suppressTransitions) root.classList.add("no-transitions");
  const resolved = resolveThemeAppearance(preference, systemDark, followSystem, mode, halves);
  const palette = applyThemePalette(resolveThemeHalf(preference, halves, resolved), resolved, root);
  root.classList.toggle("dark", resolved === "dark");
  lastApplied = state;
  // Nothing here reads a colour back: a palette names its chrome colour; the stylesheet's standard look is read once
  // the frame is painted.
  if (palette) writeBrowserChromeColor(palette.colors.chrome);
  else {
    // The colour a theme painted on the root and the body would outlive it (and be read back as the page's own),
    // leaving the page half in the old theme: cleared with the palette, in the same step.
    clearBrowserChromeColor();
    requestAnimationFrame(() => setTimeout(syncBrowserChromeTheme, 0));
  }
  syncDesktop(preference, followSystem, mode, halves);
  if (suppressTransitions) {
    finishSwapTransitions();
    // The class marks the swap until the frame after it has been styled.
    requestAnimationFrame(() => requestAnimationFrame(() => root.classList.remove("no-transitions")));
  }
};

// Colours must not ease across a swap. A stylesheet rule under the root's class would turn transitions off, but a
// class that reaches every element makes the browser match every selector of the page again (measured: about half of
// a swap's cost). Instead the swap's transitions are made and finished at once: asking for the animations restyles the
// page here rather than in the coming frame, and that frame paints the new colours already in place.
const finishSwapTransitions = (): void => {
  if (typeof document.getAnimations !== "function" || typeof CSSTransition === "undefined") return;
  for (const animation of document.getAnimations()) {
    if (animation instanceof CSSTransition) animation.finish();
  }
};

const notify = (): void => {
  snapshotStale = true;
  for (const listener of [...listeners]) listener();
};

const applyGuarded = (suppress: boolean) => apply(guardedPreference(), suppress);

export const applyStoredTheme = (): void => applyGuarded(false);

// -- Writing ------------------------------------------------------------------------------------------------------------

export const writeThemePreference = (preference: ThemePreference): void => {
  try {
    storage().setItem(THEME_STORAGE_KEY, preference);
  } catch (cause) {
    throw new ThemeStorageError("write", THEME_STORAGE_KEY, cause, preference);
  }
  latchedReadFailure = undefined;
};

const writeOrLog = (key: string, write: () => void, theme?: string): boolean => {
  try {
    write();
    return true;
  } catch (cause) {
    logStorageError(new ThemeStorageError("write", key, cause, theme));
    return false;
  }
};

/** Chooses a whole theme (ending any mix); on a failed write the mix is put back. */
export const setThemePreference = (preference: ThemePreference): boolean => {
  if (!hasBrowser()) return false;
  const previousHalves = tryRead(THEME_HALVES_STORAGE_KEY);
  try {
    removeLocalStorageItem(THEME_HALVES_STORAGE_KEY);
    writeThemePreference(preference);
  } catch (error) {
    try {
      if (previousHalves !== null && previousHalves !== undefined) storage().setItem(THEME_HALVES_STORAGE_KEY, previousHalves);
    } catch {
      // The original failure is the one to report.
    }
    logStorageError(error instanceof ThemeStorageError ? error : new ThemeStorageError("write", THEME_STORAGE_KEY, error, preference));
    return false;
  }
  apply(preference, true);
  notify();
  return true;
};

export const setThemeAppearanceMode = (mode: ThemePreferenceMode): boolean => {
  if (!hasBrowser()) return false;
  if (!writeOrLog(THEME_APPEARANCE_MODE_STORAGE_KEY, () => storage().setItem(THEME_APPEARANCE_MODE_STORAGE_KEY, mode))) return false;
  latchedReadFailure = undefined;
  applyGuarded(true);
  notify();
  return true;
};

/** Sets or clears the theme one appearance wears in a mix; the key goes when neither half remains. */
export const setThemeHalfPreference = (appearance: ThemeAppearance, themeId: string | null): boolean => {
  if (!hasBrowser()) return false;
  const next: { light?: string; dark?: string } = { ...(readThemeHalves() ?? {}) };
  if (themeId === null) delete next[appearance];
  else next[appearance] = themeId;
  const empty = next.light === undefined && next.dark === undefined;
  const ok = writeOrLog(THEME_HALVES_STORAGE_KEY, () =>
    empty ? removeLocalStorageItem(THEME_HALVES_STORAGE_KEY) : setLocalStorageItem(THEME_HALVES_STORAGE_KEY, next, StoredThemeHalves),
  );
  if (!ok) return false;
  applyGuarded(true);
  notify();
  return true;
};

export const clearThemeHalfPreferences = (): boolean => {
  if (!hasBrowser()) return false;
  if (!writeOrLog(THEME_HALVES_STORAGE_KEY, () => removeLocalStorageItem(THEME_HALVES_STORAGE_KEY))) return false;
  applyGuarded(true);
  notify();
  return true;
};

/** Takes the synced theme into storage (only a theme the user chose somewhere); throws `ThemeStorageError`. */
export const applyClientThemePreferences = (preferences: ClientThemePreferences): void => {
  if (!preferences.configuredByUser || !hasBrowser()) return;
  echoedCustomThemes = [...preferences.customThemes];
  writeThemePreference(preferences.preference);
  const write = (key: string, action: () => void) => {
    try {
      action();
    } catch (cause) {
      throw new ThemeStorageError("write", key, cause, preferences.preference);
    }
  };
  write(THEME_APPEARANCE_MODE_STORAGE_KEY, () => storage().setItem(THEME_APPEARANCE_MODE_STORAGE_KEY, preferences.appearanceMode));
  write(THEME_HALVES_STORAGE_KEY, () =>
    preferences.halves === null
      ? removeLocalStorageItem(THEME_HALVES_STORAGE_KEY)
      : setLocalStorageItem(THEME_HALVES_STORAGE_KEY, preferences.halves, StoredThemeHalves),
  );
  latchedReadFailure = undefined;
  lastApplied = undefined;
  applyGuarded(true);
  notify();
};

// -- Subscribing --------------------------------------------------------------------------------------------------------

const WATCHED_KEYS = new Set([THEME_FOLLOW_SYSTEM_STORAGE_KEY, THEME_APPEARANCE_MODE_STORAGE_KEY, THEME_HALVES_STORAGE_KEY]);

const onSystemChange = () => {
  if (readAppearanceModePreference(guardedPreference()) === "system") applyGuarded(true);
  notify();
};

const onStorage = (event: StorageEvent) => {
  if (event.key === null) {
    latchedReadFailure = undefined;
    lastApplied = undefined;
  } else if (event.key === THEME_STORAGE_KEY) {
    latchedReadFailure = undefined;
  } else if (!WATCHED_KEYS.has(event.key)) {
    return;
  }
  applyGuarded(true);
  notify();
};

let media: MediaQueryList | undefined;

export const subscribeToThemePreferenceChanges = (listener: () => void): (() => void) => {
  listeners.add(listener);
  if (listeners.size === 1 && hasBrowser()) {
    media = typeof window.matchMedia === "function" ? window.matchMedia(DARK_QUERY) : undefined;
    media?.addEventListener("change", onSystemChange);
    window.addEventListener("storage", onStorage);
  }
  return () => {
    if (!listeners.delete(listener) || listeners.size > 0 || !hasBrowser()) return;
    media?.removeEventListener("change", onSystemChange);
    window.removeEventListener("storage", onStorage);
    media = undefined;
  };
};

const DEFAULT_SNAPSHOT: ThemeSnapshot = { theme: "system", systemDark: false, followSystem: true, appearanceMode: "system", themeHalves: null };

/** The live theme state; the same object until something changed, so readers can compare by identity. */
export const getThemeSnapshot = (): ThemeSnapshot => {
  if (!hasBrowser()) return DEFAULT_SNAPSHOT;
  if (snapshot && !snapshotStale) return snapshot;
  snapshotStale = false;
  const theme = guardedPreference();
  const appearanceMode = readAppearanceModePreference(theme);
  const followSystem = appearanceMode === "system";
  const next: ThemeSnapshot = { theme, systemDark: followSystem ? systemPrefersDark() : false, followSystem, appearanceMode, themeHalves: readThemeHalves() };
  if (
    snapshot &&
    snapshot.theme === next.theme &&
    snapshot.systemDark === next.systemDark &&
    snapshot.followSystem === next.followSystem &&
    snapshot.appearanceMode === next.appearanceMode &&
    themeHalvesText(snapshot.themeHalves) === themeHalvesText(next.themeHalves)
  ) {
    return snapshot;
  }
  snapshot = next;
  return next;
};

// The stored theme is painted as soon as the module loads, before the app renders.
if (hasBrowser()) applyStoredTheme();
