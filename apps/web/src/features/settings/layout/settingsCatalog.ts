// The settings area's sections and the catalogue of searchable settings: the one place each section label, anchor
// id and setting title is written. The sidebar renders its navigation and results from these tables, and every page
// takes its anchors and titles from the catalogue (`searchableSetting`), so a title never drifts from its result.

export const SETTINGS_SECTIONS = [
  { key: "general", to: "/settings/general", label: "General" },
  { key: "appearance", to: "/settings/appearance", label: "Appearance" },
  { key: "keybindings", to: "/settings/keybindings", label: "Keybindings" },
  { key: "providers", to: "/settings/providers", label: "Providers" },
  { key: "qlix", to: "/settings/qlix", label: "QLIX Usage" },
  { key: "sync", to: "/settings/sync", label: "Sync" },
  { key: "api", to: "/settings/api", label: "API" },
  { key: "connections", to: "/settings/connections", label: "Connections" },
  { key: "beta", to: "/settings/beta", label: "Beta" },
] as const;

export type SettingsSectionKey = (typeof SETTINGS_SECTIONS)[number]["key"];
export type SettingsPath = (typeof SETTINGS_SECTIONS)[number]["to"];

export const SETTINGS_SECTION_KEYS: ReadonlyArray<SettingsSectionKey> = SETTINGS_SECTIONS.map((section) => section.key);

export const SETTINGS_SECTION_LABELS: Readonly<Record<SettingsPath, string>> = Object.fromEntries(
  SETTINGS_SECTIONS.map((section) => [section.to, section.label]),
) as Record<SettingsPath, string>;

export interface SettingsSearchItem {
  /** The anchor id of the setting's element; unique across the catalogue. */
  readonly id: string;
  readonly title: string;
  readonly to: SettingsPath;
  /** The element to jump to when it is not the one carrying `id`. */
  readonly targetId?: string;
  /** A result that opens the account-pool accounts view instead of jumping. */
  readonly action?: "open-qlix-accounts";
}

const item = (id: string, title: string, to: SettingsPath, extra: Pick<SettingsSearchItem, "targetId" | "action"> = {}): SettingsSearchItem => ({
  id,
  title,
  to,
  ...extra,
});

export const SETTINGS_SEARCH_ITEMS: ReadonlyArray<SettingsSearchItem> = [
  item("account-sync-status", "Account sync status", "/settings/sync"),
  item("account-sync-machines", "Syncing machines", "/settings/sync"),
  item("account-sync-history", "Sync history", "/settings/sync"),
  item("account-api-keys", "API keys", "/settings/api"),
  item("qlix-link", "Link QLIX", "/settings/qlix"),
  item("qlix-detection", "QLIX connection", "/settings/qlix"),
  item("qlix-status-bar", "QLIX status bar", "/settings/qlix"),
  item("qlix-status-density", "QLIX status density", "/settings/qlix"),
  item("qlix-account-panel", "QLIX account panel", "/settings/qlix", { action: "open-qlix-accounts" }),
  item("qlix-usage-notifications", "QLIX usage notifications", "/settings/qlix"),
  item("qlix-switch-notifications", "QLIX switch notifications", "/settings/qlix"),
  item("qlix-reset-claude-overage-cache", "Reset Claude overage cache on switch", "/settings/qlix"),
  item("qlix-show-codex", "Show Codex usage", "/settings/qlix"),
  item("qlix-discord-presence", "Discord presence", "/settings/qlix"),
  item("qlix-terminal-statusline", "Terminal status line", "/settings/qlix"),
  item("qlix-start-page", "Start page", "/settings/qlix"),
  item("color-scheme", "Color scheme", "/settings/appearance", { targetId: "appearance" }),
  item("theme", "Themes", "/settings/appearance", { targetId: "appearance" }),
  // "glass-opacity" is already the slider's own element id
  item("setting-glass-opacity", "Glass opacity", "/settings/appearance"),
  item("environment-identification", "Environment identification", "/settings/appearance", { targetId: "appearance" }),
  item("interface-font", "Interface font", "/settings/appearance"),
  item("prompt-font", "Prompt font", "/settings/appearance"),
  item("code-font", "Code font", "/settings/appearance"),
  item("terminal-font", "Terminal font", "/settings/appearance"),
  item("font-smoothing", "Font smoothing", "/settings/appearance"),
  item("word-wrap", "Word wrap", "/settings/appearance"),
  item("auto-expand-tool-details", "Expand tool details", "/settings/general"),
  item("prompt-suggestions", "Prompt suggestions", "/settings/general"),
  item("project-grouping", "Project grouping", "/settings/general"),
  item("time-format", "Time format", "/settings/general"),
  item("hide-whitespace-changes", "Hide whitespace changes", "/settings/general"),
  item("assistant-output", "Assistant output", "/settings/general"),
  item("provider-update-checks", "Provider update checks", "/settings/general"),
  item("background-activity", "Background activity", "/settings/general"),
  item("new-threads", "New threads", "/settings/general"),
  // a sub-row that exists only in worktree mode, so the jump lands on its parent row
  item("start-from-origin", "Start from origin", "/settings/general", { targetId: "new-threads" }),
  item("add-project-starts-in", "Add project starts in", "/settings/general"),
  item("delete-confirmation", "Delete confirmation", "/settings/general"),
  item("turn-completion-chime", "Finished chime", "/settings/general"),
  item("text-generation-model", "Text generation model", "/settings/general"),
  item("keybindings", "Keybindings", "/settings/keybindings"),
  item("providers", "Providers", "/settings/providers"),
  item("source-control", "Source control", "/settings/providers"),
  item("remote-environments", "Remote environments", "/settings/connections"),
  item("auto-settle-inactive-threads", "Auto-settle inactive threads", "/settings/beta"),
];

const ITEMS_BY_ID = new Map(SETTINGS_SEARCH_ITEMS.map((entry) => [entry.id, entry]));

const COMBINING_MARKS = /[\u0300-\u036f]/g;
const WHITE_SPACE = /\s+/g;

/** Accent-, case- and spacing-insensitive form of a title or query. */
export function normalizeSettingsSearchText(text: string): string {
  return text.normalize("NFKD").replace(COMBINING_MARKS, "").toLocaleLowerCase().replace(WHITE_SPACE, " ").trim();
}

// Titles are fixed, so their normalized forms are computed once per item list.
const normalizedTitles = new WeakMap<ReadonlyArray<SettingsSearchItem>, ReadonlyArray<string>>();

/** The entries whose title contains the query, in catalogue order; a blank query finds nothing. */
export function searchSettings(query: string, items: ReadonlyArray<SettingsSearchItem> = SETTINGS_SEARCH_ITEMS): SettingsSearchItem[] {
  const needle = normalizeSettingsSearchText(query);
  if (needle.length === 0) return [];
  let titles = normalizedTitles.get(items);
  if (!titles) normalizedTitles.set(items, (titles = items.map((entry) => normalizeSettingsSearchText(entry.title))));
  const found: SettingsSearchItem[] = [];
  for (let index = 0; index < items.length; index += 1) if (titles[index]!.includes(needle)) found.push(items[index]!);
  return found;
}

/** The anchor id and title of a catalogue entry, for the page element it anchors to. */
export function searchableSetting(id: string): { readonly id: string; readonly title: string } {
  const entry = ITEMS_BY_ID.get(id);
  if (!entry) throw new Error(`No searchable setting "${id}"`);
  return { id: entry.id, title: entry.title };
}

/** The element a chosen result jumps to. */
export const settingsSearchDestination = (entry: SettingsSearchItem): string => entry.targetId ?? entry.id;
