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
  /** The row's description where it is fixed text; its words find the row too. */
  readonly description?: string;
  readonly to: SettingsPath;
  /** The element to jump to when it is not the one carrying `id`. */
  readonly targetId?: string;
  /** A result that opens the account-pool accounts view instead of jumping. */
  readonly action?: "open-qlix-accounts";
}

type ItemExtra = Pick<SettingsSearchItem, "description" | "targetId" | "action">;

const item = (id: string, title: string, to: SettingsPath, extra: ItemExtra = {}): SettingsSearchItem => ({ id, title, to, ...extra });
const described = (id: string, title: string, to: SettingsPath, description: string, extra: Omit<ItemExtra, "description"> = {}): SettingsSearchItem =>
  item(id, title, to, { description, ...extra });

export const SETTINGS_SEARCH_ITEMS: ReadonlyArray<SettingsSearchItem> = [
  // Sync
  item("account-sync-status", "Account sync status", "/settings/sync"),
  item("account-sync-current", "Current status", "/settings/sync"),
  item("account-sync-last", "Last successful sync", "/settings/sync"),
  item("account-sync-pending", "Pending changes", "/settings/sync"),
  described(
    "account-sync-refused",
    "Fields refused by this build",
    "/settings/sync",
    "These account fields were preserved remotely but not applied here. Update this device before changing those settings again.",
  ),
  item("account-sync-machines", "Syncing machines", "/settings/sync"),
  item("account-sync-history", "Sync history", "/settings/sync"),
  described(
    "account-sync-session",
    "This app session",
    "/settings/sync",
    "KavriCode keeps the most recent 50 sync diagnostics while this signed-in app session is running. This diagnostic list is local and is not synchronized to other devices.",
  ),
  // API
  item("account-api-keys", "API keys", "/settings/api"),
  described(
    "account-api-key-scope",
    "What a key can do",
    "/settings/api",
    "An API key lets a service you trust, such as Tamberlyn, see the projects on every headless server on your account, create projects and threads, and talk to Claude in them. It acts as you, with full access, so keep it secret. Desktop-only projects are never reachable.",
  ),
  // QLIX Usage
  item("qlix-link", "Link QLIX", "/settings/qlix"),
  item("qlix-detection", "QLIX connection", "/settings/qlix"),
  described(
    "qlix-status-bar",
    "QLIX status bar",
    "/settings/qlix",
    "Show the active account and its available usage windows along the bottom of project and workspace views.",
  ),
  described(
    "qlix-status-density",
    "QLIX status density",
    "/settings/qlix",
    "Comfortable gives the meters a little more breathing room; compact matches a dense editor status line.",
  ),
  item("qlix-account-panel", "QLIX account panel", "/settings/qlix", { action: "open-qlix-accounts" }),
  described("qlix-usage-notifications", "QLIX usage notifications", "/settings/qlix", "Show warning and critical toasts as supported usage windows fill."),
  // sub-rows shown only while usage notifications are on, so the jump lands on their parent row
  described("qlix-warning-threshold", "Warning threshold", "/settings/qlix", "Show a warning when a usage window crosses this percentage.", {
    targetId: "qlix-usage-notifications",
  }),
  described("qlix-critical-threshold", "Critical threshold", "/settings/qlix", "Escalate the notification when a usage window crosses this percentage.", {
    targetId: "qlix-usage-notifications",
  }),
  described(
    "qlix-switch-notifications",
    "QLIX switch notifications",
    "/settings/qlix",
    "Show an immediate in-app banner and toast when the proxy's active account changes.",
  ),
  described(
    "qlix-reset-claude-overage-cache",
    "Reset Claude overage cache on switch",
    "/settings/qlix",
    "After a confirmed switch, clear the Claude CLI's cached overage verdict in ~/.claude.json. QLIX switches accounts at the proxy and strips the rate-limit headers Claude would refresh that verdict from, so without this it keeps reporting the previous account's limit reason.",
  ),
  described("qlix-show-five-hour", "5-hour usage", "/settings/qlix", "Show the rolling five-hour quota when the account reports it."),
  described("qlix-show-seven-day", "7-day usage", "/settings/qlix", "Show the account-wide weekly quota when it is available."),
  described("qlix-show-scoped-weekly", "Model-scoped 7-day usage", "/settings/qlix", "Uses the model name reported by Vorn, such as Fable."),
  described(
    "qlix-show-codex",
    "Show Codex usage",
    "/settings/qlix",
    "Show the Codex five-hour and weekly quotas beside the Claude meters, when a Codex account is signed in.",
  ),
  described("qlix-show-lifetime-spend", "Lifetime spend", "/settings/qlix", "Show estimated equivalent Anthropic API spend in the global status bar."),
  described("qlix-show-repository-status", "Repository status", "/settings/qlix", "Show the active repository branch and live insertion and deletion totals."),
  described("qlix-show-claude-time", "Claude time", "/settings/qlix", "Show today's Claude activity time reported by Vorn."),
  described("qlix-show-versions", "Version status", "/settings/qlix", "Show desktop and connected server versions, including the newer version when they differ."),
  described("qlix-show-ambient-quotes", "Ambient quotes", "/settings/qlix", "Occasionally show a quiet craft note in the status bar while you work."),
  described("qlix-show-pace", "Pace markers and labels", "/settings/qlix", "Compare actual usage with the linear pace required to reach the limit at reset."),
  described("qlix-show-reset-countdowns", "Reset countdowns", "/settings/qlix", "Update reset times locally every second between usage polls."),
  described("qlix-discord-presence", "Discord presence", "/settings/qlix", "Publish the project you are working on to Discord as a rich presence activity."),
  item("qlix-terminal-statusline", "Terminal status line", "/settings/qlix"),
  described(
    "qlix-start-page",
    "Start page",
    "/settings/qlix",
    "Where a new window lands. Home opens the usage overview; New draft drops straight into a prompt for the most recent project.",
  ),
  item("qlix-codex-autoswitch", "Codex autoswitch", "/settings/qlix"),
  // Appearance
  item("color-scheme", "Color scheme", "/settings/appearance", { targetId: "appearance" }),
  item("theme", "Themes", "/settings/appearance", { targetId: "appearance" }),
  // "glass-opacity" is already the slider's own element id
  described(
    "setting-glass-opacity",
    "Glass opacity",
    "/settings/appearance",
    "Control how transparent glass surfaces are. Higher values make menus, dialogs, and the composer more solid.",
  ),
  described("environment-identification", "Environment identification", "/settings/appearance", "Choose how Dev and Nightly environments are identified.", {
    targetId: "appearance",
  }),
  described("interface-font", "Interface font", "/settings/appearance", "Everything outside code blocks and the terminal."),
  described("prompt-font", "Prompt font", "/settings/appearance", "Only the box you write prompts in. Mono works well here."),
  item("code-font", "Code font", "/settings/appearance"),
  described("terminal-font", "Terminal font", "/settings/appearance", "Terminal output, independent from code blocks and diffs."),
  described("font-smoothing", "Font smoothing", "/settings/appearance", "Render text with thinner grayscale anti-aliasing instead of macOS's heavier default."),
  described("word-wrap", "Word wrap", "/settings/appearance", "Wrap long lines in code blocks, tables, diffs, and file previews by default."),
  // General
  described(
    "auto-expand-tool-details",
    "Expand tool details",
    "/settings/general",
    "Open tool calls, edits, and commands in the transcript as they arrive instead of leaving them collapsed, and unfold the grouped \u201cprevious tool calls\u201d rows. Anything you collapse by hand stays collapsed.",
  ),
  described(
    "prompt-suggestions",
    "Prompt suggestions",
    "/settings/general",
    "Show the predicted next prompt as ghost text in an empty composer. Press Tab to accept. Claude only.",
  ),
  described("project-grouping", "Project grouping", "/settings/general", "Combine matching repositories across environments."),
  described("time-format", "Time format", "/settings/general", "System default follows your browser or OS clock preference."),
  described("hide-whitespace-changes", "Hide whitespace changes", "/settings/general", "Set whether the diff panel ignores whitespace-only edits by default."),
  described("assistant-output", "Assistant output", "/settings/general", "Show token-by-token output while a response is in progress."),
  described("provider-update-checks", "Provider update checks", "/settings/general", "Check installed provider CLIs for newer available versions."),
  item("background-activity", "Background activity", "/settings/general"),
  described("new-threads", "New threads", "/settings/general", "Pick the default workspace mode for newly created draft threads."),
  // a sub-row that exists only in worktree mode, so the jump lands on its parent row
  described(
    "start-from-origin",
    "Start from origin",
    "/settings/general",
    "Creates the worktree from the latest matching branch on origin instead of your local branch.",
    { targetId: "new-threads" },
  ),
  described("add-project-starts-in", "Add project starts in", "/settings/general", 'Leave empty to use "~/" when the Add Project browser opens.'),
  described("delete-confirmation", "Delete confirmation", "/settings/general", "Ask before deleting a thread and its chat history."),
  described(
    "turn-completion-chime",
    "Finished chime",
    "/settings/general",
    "Play a sound when a thread finishes and hands the turn back. Pick one of the built-ins, or trim your own clip from an audio file, and set how loud it plays without touching the device volume.",
  ),
  described(
    "text-generation-model",
    "Text generation model",
    "/settings/general",
    "Default model for generated text like thread titles and source control content. Source control settings can override it with a dedicated source control writer model.",
  ),
  item("app-version", "Version", "/settings/general"),
  described(
    "update-track",
    "Update track",
    "/settings/general",
    "Stable follows full releases. Nightly follows the nightly desktop channel and can switch back to stable immediately.",
  ),
  // Keybindings, Providers
  item("keybindings", "Keybindings", "/settings/keybindings"),
  item("providers", "Providers", "/settings/providers"),
  item("source-control", "Source control", "/settings/providers"),
  // Connections
  item("network-access", "Network access", "/settings/connections"),
  item("tailscale-https", "Tailscale HTTPS", "/settings/connections"),
  item("authorized-clients", "Authorized clients", "/settings/connections"),
  described(
    "account-machines",
    "Pairing a machine",
    "/settings/connections",
    "Account sync lists the machines signed into your account and the environments they publish, but never their credentials. To connect one, run `kavri pair` on that machine (add --tailscale for a tailnet address), then select Pair on this device and paste the code. Codes stay valid until redeemed or revoked, and issuing a new one never disconnects existing devices.",
  ),
  item("provider-session-import", "Import provider sessions", "/settings/connections"),
  described(
    "session-import-source",
    "Source environment",
    "/settings/connections",
    "The selected server scans its own configured Codex and Claude homes. Session files and credentials never cross environments.",
  ),
  described(
    "session-import-destination",
    "Destination project",
    "/settings/connections",
    "Imported history becomes a normal settled thread in this project and syncs like any other KavriCode thread.",
  ),
  item("remote-environments", "Remote environments", "/settings/connections"),
  // Beta
  described(
    "auto-settle-inactive-threads",
    "Auto-settle inactive threads",
    "/settings/beta",
    "Threads with no activity for this long settle automatically. Threads on merged or closed PRs always settle.",
  ),
  // shown only while auto-settle is on
  described("auto-settle-days", "Days of inactivity before auto-settle", "/settings/beta", "Any new activity un-settles a thread automatically.", {
    targetId: "auto-settle-inactive-threads",
  }),
];

const ITEMS_BY_ID = new Map(SETTINGS_SEARCH_ITEMS.map((entry) => [entry.id, entry]));

const COMBINING_MARKS = /[\u0300-\u036f]/g;
const WHITE_SPACE = /\s+/g;

/** Accent-, case- and spacing-insensitive form of a title or query. */
export function normalizeSettingsSearchText(text: string): string {
  return text.normalize("NFKD").replace(COMBINING_MARKS, "").toLocaleLowerCase().replace(WHITE_SPACE, " ").trim();
}

// Titles and descriptions are fixed, so their normalized forms are computed once per item list.
const normalizedTexts = new WeakMap<ReadonlyArray<SettingsSearchItem>, ReadonlyArray<readonly [string, string]>>();

/**
 * The entries whose title or description contains the query: those found by their title first, then those found by
 * their description only, each in catalogue order; a blank query finds nothing.
 */
export function searchSettings(query: string, items: ReadonlyArray<SettingsSearchItem> = SETTINGS_SEARCH_ITEMS): SettingsSearchItem[] {
  const needle = normalizeSettingsSearchText(query);
  if (needle.length === 0) return [];
  let texts = normalizedTexts.get(items);
  if (!texts) {
    texts = items.map((entry) => [normalizeSettingsSearchText(entry.title), normalizeSettingsSearchText(entry.description ?? "")] as const);
    normalizedTexts.set(items, texts);
  }
  const byTitle: SettingsSearchItem[] = [];
  const byDescription: SettingsSearchItem[] = [];
  texts.forEach(([title, description], index) => {
    if (title.includes(needle)) byTitle.push(items[index]!);
    else if (description.includes(needle)) byDescription.push(items[index]!);
  });
  return [...byTitle, ...byDescription];
}

const entryOf = (id: string): SettingsSearchItem => {
  const entry = ITEMS_BY_ID.get(id);
  if (!entry) throw new Error(`No searchable setting "${id}"`);
  return entry;
};

/** The anchor id and title of a catalogue entry, for the page element it anchors to. */
export function searchableSetting(id: string): { readonly id: string; readonly title: string } {
  const entry = entryOf(id);
  return { id: entry.id, title: entry.title };
}

/** The anchor id, title and fixed description of a catalogue entry, for a row that shows that description. */
export function describedSetting(id: string): { readonly id: string; readonly title: string; readonly description: string } {
  const entry = entryOf(id);
  if (entry.description === undefined) throw new Error(`The searchable setting "${id}" has no fixed description`);
  return { id: entry.id, title: entry.title, description: entry.description };
}

/** The element a chosen result jumps to. */
export const settingsSearchDestination = (entry: SettingsSearchItem): string => entry.targetId ?? entry.id;
