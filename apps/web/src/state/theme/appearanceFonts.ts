// The appearance fonts: the stored family and size choices turned into CSS variables on the root, font measuring in
// the page (is a family installed, is it monospace, which face does a default stack really draw), the installed
// families where the engine lets us list them, and the rules of the family pickers.

export const DEFAULT_SANS_FONT_STACK = `"Inter Variable", -apple-system, BlinkMacSystemFont, "Segoe UI", system-ui, sans-serif`;
export const DEFAULT_CODE_FONT_STACK = `"JetBrains Mono Variable", "SF Mono", "SFMono-Regular", Menlo, Consolas, "Liberation Mono", monospace`;
export const TYPOGRAPHY_ADVANCED_STORAGE_KEY = "kavricode:typography-advanced";
export const DEFAULT_FONT_VALUE = "__default__";

const GENERIC_FAMILIES = new Set(["system-ui", "sans-serif", "serif", "monospace", "ui-monospace"]);

/** A normalised CSS family list: quoted where needed, empty pieces dropped; null when nothing is left. */
export const cssFontFamilies = (text: string): string | null => {
  const pieces = text
    .split(",")
    .map((piece) => piece.trim())
    .filter((piece) => piece !== "")
    .map((piece) => {
      if (/^(['"]).*\1$/s.test(piece) && piece.length >= 2) return piece;
      if (/^[A-Za-z][A-Za-z0-9-]*$/.test(piece)) return piece;
      return `"${piece.replace(/"/g, "")}"`;
    });
  return pieces.length === 0 ? null : pieces.join(", ");
};

const clampSize = (value: number, min: number, max: number, fallback: number): number =>
  Number.isFinite(value) ? Math.min(max, Math.max(min, Math.round(value))) : fallback;

export const clampInterfaceFontSize = (value: number): number => clampSize(value, 12, 20, 16);
export const clampPromptFontSize = (value: number): number => clampSize(value, 12, 20, 14);
export const clampCodeFontSize = (value: number): number => clampSize(value, 10, 18, 13);

export interface AppearanceFontPreferences {
  readonly sans: string;
  readonly code: string;
  readonly composer: string;
  readonly sizeInterface: number;
  readonly sizePrompt: number;
  readonly sizeCode: number;
  readonly smoothing: boolean;
}

/** Writes the font variables; a custom family is always followed by the whole default stack. */
export const applyAppearanceFontVariables = (root: HTMLElement, fonts: AppearanceFontPreferences): void => {
  const families: ReadonlyArray<[string, string, string]> = [
    ["--font-sans", fonts.sans, DEFAULT_SANS_FONT_STACK],
    ["--font-mono", fonts.code, DEFAULT_CODE_FONT_STACK],
    ["--font-composer", fonts.composer, "var(--font-sans)"],
  ];
  for (const [variable, preference, fallback] of families) {
    const normalised = cssFontFamilies(preference);
    if (normalised === null) root.style.removeProperty(variable);
    else root.style.setProperty(variable, `${normalised}, ${fallback}`);
  }
  root.style.fontSize = `${clampInterfaceFontSize(fonts.sizeInterface)}px`;
  root.style.setProperty("--font-size-prompt", `${clampPromptFontSize(fonts.sizePrompt)}px`);
  const code = `${clampCodeFontSize(fonts.sizeCode)}px`;
  root.style.setProperty("--font-size-code", code);
  root.style.setProperty("--diffs-font-size", code);
  if (fonts.smoothing) root.style.setProperty("-webkit-font-smoothing", "antialiased");
  else root.style.removeProperty("-webkit-font-smoothing");
};

/** The terminal's family: its own choice in the Advanced view (empty means the terminal's default), else the code font. */
export const resolveTerminalFontPreference = (input: { readonly advanced: boolean; readonly code: string; readonly terminal: string }): string =>
  input.advanced ? input.terminal : input.code;

// -- Measuring --------------------------------------------------------------------------------------------------------

let canvasContext: CanvasRenderingContext2D | null | undefined;

const measuringContext = (): CanvasRenderingContext2D | null => {
  if (canvasContext !== undefined) return canvasContext;
  try {
    canvasContext = typeof document === "undefined" ? null : document.createElement("canvas").getContext("2d");
  } catch {
    canvasContext = null;
  }
  return canvasContext ?? null;
};

const PROBE_TEXT = "mmmmmmmmMMWli1O0@# fjord";

/** Whether a family renders here: it changes the width of a probe text against each generic fallback. */
export const isFontFamilyAvailable = (family: string): boolean => {
  const list = cssFontFamilies(family);
  if (list === null) return false;
  if (GENERIC_FAMILIES.has(list.toLowerCase())) return true;
  try {
    const context = measuringContext();
    if (!context) return false;
    for (const generic of ["monospace", "serif", "sans-serif"]) {
      context.font = `16px ${generic}`;
      const alone = context.measureText(PROBE_TEXT).width;
      context.font = `16px ${list}, ${generic}`;
      if (context.measureText(PROBE_TEXT).width !== alone) return true;
    }
    return false;
  } catch {
    return false;
  }
};

const MONOSPACE_GLYPHS = ["i", "M", "W", "0", "@", "#", ".", " "];

/** Whether every probed glyph has one advance in all four styles; an unmeasurable engine answers true. */
export const isMonospaceFamily = (family: string): boolean => {
  const list = cssFontFamilies(family);
  if (list === null) return true;
  try {
    const context = measuringContext();
    if (!context) return true;
    for (const variant of ["normal 400", "normal 700", "italic 400", "italic 700"]) {
      context.font = `${variant} 32px ${list}, monospace`;
      const advances = MONOSPACE_GLYPHS.map((glyph) => context.measureText(glyph).width);
      const first = advances[0];
      if (first === undefined || !(first > 0) || advances.some((advance) => !Number.isFinite(advance) || !(advance > 0))) continue;
      if (advances.some((advance) => Math.abs(advance - first) > 0.01)) return false;
    }
    return true;
  } catch {
    return true;
  }
};

const GENERIC_KEYWORDS = new Set([...GENERIC_FAMILIES, "-apple-system", "blinkmacsystemfont"]);
const MONO_CANDIDATES = ["Menlo", "Consolas", "Cascadia Mono", "DejaVu Sans Mono", "Ubuntu Mono", "Liberation Mono", "Noto Sans Mono", "Roboto Mono", "Monaco", "Courier New"];
const SANS_CANDIDATES = ["Segoe UI", "Roboto", "Noto Sans", "Ubuntu", "Cantarell", "DejaVu Sans", "Liberation Sans", "Helvetica Neue", "Arial"];
const SPAN_TEXT = "RagIl10O@ fjord quiz";

const spanWidth = (family: string): number => {
  const span = document.createElement("span");
  span.textContent = SPAN_TEXT;
  span.style.cssText = `position:absolute;visibility:hidden;white-space:nowrap;font-size:100px;font-family:${family}`;
  document.body.append(span);
  try {
    return span.getBoundingClientRect().width;
  } finally {
    span.remove();
  }
};

const currentPlatform = (): string => (typeof navigator === "undefined" ? "" : navigator.platform);

/** The face a generic keyword draws with, when it can be named. */
const nameGenericFace = (generic: string, platform: string): string | null => {
  if (generic === "serif" || !document.body) return null;
  const width = spanWidth(generic);
  if (!(width > 0)) return null;
  const mono = generic === "monospace" || generic === "ui-monospace";
  for (const candidate of mono ? MONO_CANDIDATES : SANS_CANDIDATES) {
    if (isFontFamilyAvailable(candidate) && Math.abs(spanWidth(`"${candidate}"`) - width) <= 0.01) return candidate;
  }
  if (!/mac|iphone|ipad|ipod/i.test(platform)) return null;
  if (Math.abs(spanWidth("-apple-system") - width) <= 0.01) return "SF Pro";
  return mono ? "SF Mono" : "SF Pro";
};

/** The name of the first family of a stack that will render here, or null. */
export const resolveDefaultFamilyLabel = (stack: string, platform: string = currentPlatform()): string | null => {
  try {
    for (const raw of stack.split(",")) {
      const piece = raw.trim().replace(/^(['"])(.*)\1$/s, "$2");
      if (piece === "") continue;
      if (GENERIC_KEYWORDS.has(piece.toLowerCase())) {
        const named = nameGenericFace(piece.toLowerCase() === "blinkmacsystemfont" ? "-apple-system" : piece.toLowerCase(), platform);
        if (named !== null) return named;
        continue;
      }
      if (isFontFamilyAvailable(piece)) return piece;
    }
    return null;
  } catch {
    return null;
  }
};

// -- Installed families -----------------------------------------------------------------------------------------------

export type InstalledFontsStatus = "granted" | "denied" | "unsupported";
type LocalFontsWindow = Window & { queryLocalFonts?: () => Promise<ReadonlyArray<{ readonly family: string }>> };

let cachedQuery: { families: ReadonlyArray<string>; status: InstalledFontsStatus } | undefined;

/** The installed families (call from a user gesture: the engine may ask for permission); cached once answered for good. */
export const queryInstalledFontFamilies = async (): Promise<{ families: ReadonlyArray<string>; status: InstalledFontsStatus }> => {
  if (cachedQuery) return cachedQuery;
  const target = typeof window === "undefined" ? undefined : (window as LocalFontsWindow);
  if (typeof target?.queryLocalFonts !== "function") return (cachedQuery = { families: [], status: "unsupported" });
  try {
    const fonts = await target.queryLocalFonts();
    const families = [...new Set(fonts.map((font) => font.family))].filter((family) => !family.startsWith(".")).sort((a, b) => a.localeCompare(b));
    if (families.length === 0) return { families: [], status: "denied" };
    return (cachedQuery = { families, status: "granted" });
  } catch {
    return { families: [], status: "denied" };
  }
};

export type FontEnumerationState = { readonly status: "unknown" } | { readonly status: "granted"; readonly families: ReadonlyArray<string> } | { readonly status: "unavailable" };

const enumerationListeners = new Set<() => void>();
let enumeration: FontEnumerationState =
  typeof window !== "undefined" && typeof (window as LocalFontsWindow).queryLocalFonts === "function" ? { status: "unknown" } : { status: "unavailable" };
let discovering = false;
let probed = false;

export const readFontEnumerationState = (): FontEnumerationState => enumeration;

export const subscribeToFontEnumeration = (listener: () => void): (() => void) => {
  enumerationListeners.add(listener);
  return () => void enumerationListeners.delete(listener);
};

/** Lists the installed families once (a refusal leaves the state unavailable for the page's life). */
export const discoverInstalledFonts = async (): Promise<void> => {
  if (enumeration.status !== "unknown" || discovering) return;
  discovering = true;
  try {
    const result = await queryInstalledFontFamilies();
    enumeration = result.status === "granted" ? { status: "granted", families: result.families } : { status: "unavailable" };
  } finally {
    discovering = false;
  }
  for (const listener of [...enumerationListeners]) listener();
};

/** Lists the families without a gesture when the permission was granted before; at most once per page. */
export const probeAlreadyGrantedFontPermission = async (): Promise<void> => {
  if (probed || enumeration.status !== "unknown") return;
  probed = true;
  try {
    const status = await navigator.permissions.query({ name: "local-fonts" as PermissionName });
    if (status.state === "granted") await discoverInstalledFonts();
  } catch {
    // An engine that does not know the permission changes nothing.
  }
};

// -- Picker rules -----------------------------------------------------------------------------------------------------

export const pickerFamilies = (state: FontEnumerationState, requireMonospace: boolean): ReadonlyArray<string> => {
  if (state.status !== "granted") return [];
  return requireMonospace ? state.families.filter((family) => isMonospaceFamily(family)) : state.families;
};

/** The picker's rows: the default entry and every family for an empty query, else the families containing it. */
export const fontPickerItems = (families: ReadonlyArray<string>, query: string): ReadonlyArray<string> => {
  const needle = query.trim().toLowerCase();
  if (needle === "") return [DEFAULT_FONT_VALUE, ...families];
  return families.filter((family) => family.toLowerCase().includes(needle));
};

/** An empty text returns to the default; anything else must render here (and be monospace when asked). */
export const acceptsFontFamily = (candidate: string, requireMonospace: boolean): boolean => {
  const trimmed = candidate.trim();
  if (trimmed === "") return true;
  return isFontFamilyAvailable(trimmed) && (!requireMonospace || isMonospaceFamily(trimmed));
};

export const isFontDraftRejected = (pending: string, committed: string, settled: boolean): boolean =>
  settled && pending.trim() !== "" && pending.trim() !== committed.trim();
