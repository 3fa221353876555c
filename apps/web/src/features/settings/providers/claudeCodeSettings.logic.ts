// Rules of the Claude Code settings editor: which control each schema key gets and in which group it sits, what a
// key edit sends, how typed numbers and JSON are read, and the texts of the sync, source and unknown-key notes.
import type { ClaudeCodeSettingsSnapshot, ClaudeModelCatalogReport } from "@kavri/contracts";

export type ClaudeSettingControl =
  | { readonly kind: "switch" }
  | { readonly kind: "select"; readonly options: readonly string[] }
  | { readonly kind: "text"; readonly suggestions: readonly string[] }
  | { readonly kind: "number"; readonly integer: boolean }
  | { readonly kind: "list"; readonly suggestions: readonly string[] }
  | { readonly kind: "json" };

export const CLAUDE_SETTING_GROUPS = [
  "Model and effort",
  "Permissions and safety",
  "Hooks and status line",
  "Environment and tooling",
  "MCP, plugins and skills",
  "Memory and context",
  "Everything else",
] as const;
export type ClaudeSettingGroup = (typeof CLAUDE_SETTING_GROUPS)[number];

export interface ClaudeSettingField {
  readonly key: string;
  readonly description: string;
  readonly control: ClaudeSettingControl;
  readonly group: ClaudeSettingGroup;
}

/** The key every whole-document write reports its error under. */
export const DOCUMENT_ERROR_KEY = "__document__";

const GROUP_OF_KEY = new Map<string, ClaudeSettingGroup>(
  (
    [
      ["Model and effort", ["model", "effortLevel", "alwaysThinkingEnabled", "fastMode", "fastModePerSessionOptIn", "availableModels", "enforceAvailableModels", "fallbackModel", "advisorModel", "teammateDefaultModel", "teammateMode", "modelOverrides"]],
      ["Permissions and safety", ["permissions", "autoMode", "disableAutoMode", "useAutoModeDuringPlan", "sandbox", "skipDangerousModePermissionPrompt", "respondToBashCommands", "requireCoworkFullVmSandbox"]],
      ["Hooks and status line", ["hooks", "disableAllHooks", "statusLine", "subagentStatusLine", "httpHookAllowedEnvVars", "allowedHttpHookUrls"]],
      ["Environment and tooling", ["env", "apiKeyHelper", "awsAuthRefresh", "awsCredentialExport", "gcpAuthRefresh", "otelHeadersHelper", "defaultShell", "processWrapper", "worktree", "plansDirectory", "respectGitignore"]],
      ["Memory and context", ["autoMemoryEnabled", "autoMemoryDirectory", "claudeMd", "claudeMdExcludes", "autoCompactEnabled", "cleanupPeriodDays", "includeGitInstructions", "includeCoAuthoredBy", "attribution", "fileCheckpointingEnabled"]],
    ] as const
  ).flatMap(([group, keys]) => keys.map((key) => [key, group] as const)),
);

const MODEL_KEYS = new Set(["model", "advisorModel", "teammateDefaultModel", "availableModels", "fallbackModel"]);

export const claudeSettingGroup = (key: string): ClaudeSettingGroup => {
  const listed = GROUP_OF_KEY.get(key);
  if (listed) return listed;
  if (key.startsWith("allowManaged")) return "Permissions and safety";
  if (/Mcp|Plugin|Marketplace|Skill/.test(key)) return "MCP, plugins and skills";
  return "Everything else";
};

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null && !Array.isArray(value);

const primaryType = (node: Record<string, unknown>): string | undefined => {
  const type = node["type"];
  if (typeof type === "string") return type;
  if (Array.isArray(type)) return type.find((entry): entry is string => typeof entry === "string" && entry !== "null");
  return undefined;
};

export const claudeSettingControl = (key: string, node: unknown, suggestions: readonly string[]): ClaudeSettingControl => {
  const schema = isRecord(node) ? node : {};
  const modelSuggestions = MODEL_KEYS.has(key) ? suggestions : [];
  const options = Array.isArray(schema["enum"]) ? schema["enum"].filter((entry): entry is string => typeof entry === "string") : [];
  if (options.length > 0) return { kind: "select", options };
  const type = primaryType(schema);
  if (type === "boolean") return { kind: "switch" };
  if (type === "integer" || type === "number") return { kind: "number", integer: type === "integer" };
  if (type === "string") return { kind: "text", suggestions: modelSuggestions };
  if (type === "array") {
    const itemType = isRecord(schema["items"]) ? primaryType(schema["items"]) : undefined;
    return itemType === undefined || itemType === "string" ? { kind: "list", suggestions: modelSuggestions } : { kind: "json" };
  }
  return { kind: "json" };
};

export const deriveClaudeSettingFields = (
  snapshot: Pick<ClaudeCodeSettingsSnapshot, "schema" | "excludedKeys">,
  suggestions: readonly string[],
): readonly ClaudeSettingField[] => {
  const properties = isRecord(snapshot.schema) ? snapshot.schema["properties"] : undefined;
  if (!isRecord(properties)) return [];
  const excluded = new Set(snapshot.excludedKeys);
  return Object.keys(properties)
    .filter((key) => !excluded.has(key) && !key.startsWith("$"))
    .sort((left, right) => left.localeCompare(right))
    .map((key) => {
      const node = properties[key];
      const description = isRecord(node) && typeof node["description"] === "string" ? node["description"] : "";
      return { key, description, control: claudeSettingControl(key, node, suggestions), group: claudeSettingGroup(key) };
    });
};

export const filterClaudeSettingFields = (
  fields: readonly ClaudeSettingField[],
  query: string,
  onlySet: boolean,
  settings: Readonly<Record<string, unknown>>,
): readonly ClaudeSettingField[] => {
  const needle = query.trim().toLowerCase();
  return fields.filter(
    (field) =>
      (!onlySet || Object.hasOwn(settings, field.key)) &&
      (needle === "" || field.key.toLowerCase().includes(needle) || field.description.toLowerCase().includes(needle)),
  );
};

export const groupClaudeSettingFields = (
  fields: readonly ClaudeSettingField[],
): readonly { readonly group: ClaudeSettingGroup; readonly fields: readonly ClaudeSettingField[] }[] =>
  CLAUDE_SETTING_GROUPS.map((group) => ({ group, fields: fields.filter((field) => field.group === group) })).filter((entry) => entry.fields.length > 0);

/** Alias names first, then model ids, each once. */
export const modelSuggestionsFromCatalog = (report: Pick<ClaudeModelCatalogReport, "aliases" | "models"> | null | undefined): readonly string[] =>
  report ? [...new Set([...Object.keys(report.aliases), ...report.models.map((model) => model.id)])] : [];

/** One key's write: an absent, null, empty text or empty list value deletes the key. */
export const claudeSettingPatch = (key: string, value: unknown): Record<string, unknown> => ({
  [key]: value === undefined || value === null || value === "" || (Array.isArray(value) && value.length === 0) ? null : value,
});

/** `null` unsets; `undefined` means the text commits nothing. */
export const parseNumberInput = (text: string, integer: boolean): number | null | undefined => {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  const value = Number(trimmed);
  if (!Number.isFinite(value) || (integer && !Number.isInteger(value))) return undefined;
  return value;
};

export type JsonInput = { readonly ok: true; readonly value: unknown } | { readonly ok: false; readonly error: string };

/** An empty text reads as null (which deletes the key). */
export const parseJsonInput = (text: string): JsonInput => {
  if (text.trim() === "") return { ok: true, value: null };
  try {
    return { ok: true, value: JSON.parse(text) as unknown };
  } catch (error) {
    return { ok: false, error: error instanceof Error && error.message ? error.message : "Invalid JSON" };
  }
};

export const formatJsonValue = (value: unknown): string => (value === undefined ? "" : JSON.stringify(value, null, 2));

/** The whole-document editor's text: a plain record that differs from the stored document, or why not. */
export const parseSettingsDocument = (
  text: string,
  stored: Readonly<Record<string, unknown>>,
): { readonly document: Record<string, unknown> | undefined; readonly error: string | undefined; readonly changed: boolean } => {
  const parsed = parseJsonInput(text);
  if (!parsed.ok) return { document: undefined, error: parsed.error, changed: false };
  if (!isRecord(parsed.value)) return { document: undefined, error: "The document must be a JSON object.", changed: false };
  return { document: parsed.value, error: undefined, changed: text !== formatJsonValue(stored) };
};

export const describeUnknownKey = (knownToCli: boolean | null, cliVersion: string | null): string | undefined => {
  if (knownToCli === null) return undefined;
  if (!knownToCli) return "Not found in the installed CLI";
  return cliVersion ? `Known to Claude Code ${cliVersion}; the schema is behind` : "Known to Claude Code";
};

export const describeSettingsSync = (sync: NonNullable<ClaudeCodeSettingsSnapshot["sync"]>): string => {
  switch (sync.status) {
    case "pushed":
      return `Saved and ${sync.detail ?? "synced to QLIX"}. Other machines apply it within seconds while a Claude session is open, or at their next session start.`;
    case "failed":
      return `Saved here. QLIX sync failed: ${sync.detail ?? "unknown error"}.`;
    case "skipped":
      return `Saved here only: ${sync.detail ?? "QLIX sync skipped"}.`;
  }
};

export const schemaSourceLine = (source: ClaudeCodeSettingsSnapshot["schemaSource"], ageLabel: (at: string) => string): string => {
  const origin = source.origin === "bundled" ? "the bundled copy" : "SchemaStore";
  return `Schema from ${origin}${source.fetchedAt ? `, ${ageLabel(source.fetchedAt).toLowerCase()}` : ""}.`;
};

const DESCRIPTION_LIMIT = 160;

/** A long description's first 160 characters without trailing blanks; undefined when it fits. */
export const shortenedDescription = (description: string): string | undefined =>
  description.length > DESCRIPTION_LIMIT ? description.slice(0, DESCRIPTION_LIMIT).trimEnd() : undefined;

/** A list entry to append on Enter, or nothing for a blank or repeated entry. */
export const listEntryToAdd = (entries: readonly string[], text: string): string | undefined => {
  const entry = text.trim();
  return entry === "" || entries.includes(entry) ? undefined : entry;
};

