// What the composer's command menu lists for a trigger, how slash commands rank, and which row is active.
import type { ProviderDriverKind, ServerProviderSkill, ServerProviderSlashCommand } from "@kavri/contracts";
import { insertRankedSearchResult, normalizeSearchQuery, scoreQueryMatch, type RankedSearchResult } from "@kavri/shared/searchRanking";
import { formatProviderSkillDisplayName } from "../markdown/index.ts";

export type ComposerTriggerKind = "path" | "slash-command" | "skill";
export type ComposerSlashCommand = "model";

interface ItemBase {
  readonly id: string;
  readonly label: string;
  readonly description: string;
}

export type ComposerCommandItem =
  | (ItemBase & { readonly type: "path"; readonly path: string; readonly pathKind: "file" | "directory" })
  | (ItemBase & { readonly type: "slash-command"; readonly command: ComposerSlashCommand })
  | (ItemBase & {
      readonly type: "provider-slash-command";
      readonly provider: ProviderDriverKind;
      readonly command: ServerProviderSlashCommand;
    })
  | (ItemBase & { readonly type: "skill"; readonly provider: ProviderDriverKind; readonly skill: ServerProviderSkill });

export type SlashCommandItem = Extract<ComposerCommandItem, { type: "slash-command" | "provider-slash-command" }>;

export interface ComposerCommandGroup {
  readonly id: string;
  readonly label: string | null;
  readonly items: ReadonlyArray<ComposerCommandItem>;
}

export const PROJECT_PATH_SEARCH_DEBOUNCE_MS = 120;
export const COMPOSER_PATH_SEARCH_LIMIT = 80;

export function groupCommandItems(
  items: ReadonlyArray<ComposerCommandItem>,
  triggerKind: ComposerTriggerKind | null,
  groupSlashCommandSections: boolean,
): ReadonlyArray<ComposerCommandGroup> {
  if (triggerKind === "skill") return items.length === 0 ? [] : [{ id: "skills", label: "Skills", items }];
  if (triggerKind !== "slash-command" || !groupSlashCommandSections) return [{ id: "default", label: null, items }];
  const groups: ComposerCommandGroup[] = [];
  const builtIn = items.filter((item) => item.type === "slash-command");
  const provider = items.filter((item) => item.type === "provider-slash-command");
  if (builtIn.length > 0) groups.push({ id: "built-in", label: "Built-in", items: builtIn });
  if (provider.length > 0) groups.push({ id: "provider", label: "Provider", items: provider });
  return groups;
}

export function composerCommandMenuEmptyText(
  triggerKind: ComposerTriggerKind | null,
  isLoading: boolean,
  emptyStateText?: string,
): string {
  if (triggerKind === "skill") {
    if (isLoading) return "Searching workspace skills...";
    return emptyStateText ?? "No skills found. Try / to browse provider commands.";
  }
  if (isLoading) return "Searching workspace files...";
  if (emptyStateText !== undefined) return emptyStateText;
  return triggerKind === "path" ? "No matching files or folders." : "No matching command.";
}

function slashCommandName(item: SlashCommandItem): string {
  return item.type === "slash-command" ? item.command : item.command.name;
}

function slashTieBreaker(item: SlashCommandItem): string {
  return item.type === "slash-command" ? `0\u0000${item.command}` : `1\u0000${item.command.name}\u0000${item.provider}`;
}

export function scoreSlashCommandItem(item: SlashCommandItem, query: string): number | undefined {
  const name = scoreQueryMatch({
    value: slashCommandName(item).toLowerCase(),
    query,
    exactBase: 0,
    prefixBase: 2,
    boundaryBase: 4,
    includesBase: 6,
    fuzzyBase: 100,
    boundaryMarkers: ["-", "_", "/"],
  });
  const description = scoreQueryMatch({
    value: item.description.toLowerCase(),
    query,
    exactBase: 20,
    prefixBase: 22,
    boundaryBase: 24,
    includesBase: 26,
  });
  if (name === undefined) return description;
  if (description === undefined) return name;
  return Math.min(name, description);
}

export function searchSlashCommandItems<T extends SlashCommandItem>(items: ReadonlyArray<T>, query: string): ReadonlyArray<T> {
  const normalized = normalizeSearchQuery(query, /^\/+/u);
  if (normalized === "") return items;
  const ranked: Array<{ item: T; score: number; tie: string; index: number }> = [];
  items.forEach((item, index) => {
    const score = scoreSlashCommandItem(item, normalized);
    if (score !== undefined) ranked.push({ item, score, tie: slashTieBreaker(item), index });
  });
  ranked.sort((a, b) => a.score - b.score || a.tie.localeCompare(b.tie) || a.index - b.index);
  return ranked.map((entry) => entry.item);
}

export function resolveComposerMenuActiveItemId(input: {
  readonly items: ReadonlyArray<ComposerCommandItem>;
  readonly highlightedItemId: string | null;
  readonly currentSearchKey: string | null;
  readonly highlightedSearchKey: string | null;
}): string | null {
  const first = input.items[0];
  if (!first) return null;
  if (
    input.highlightedItemId !== null &&
    input.highlightedSearchKey === input.currentSearchKey &&
    input.items.some((item) => item.id === input.highlightedItemId)
  ) {
    return input.highlightedItemId;
  }
  return first.id;
}

// ---- Items per trigger ----

export const MODEL_SLASH_ITEM: ComposerCommandItem = {
  id: "slash:model",
  type: "slash-command",
  command: "model",
  label: "/model",
  description: "Switch response model for this thread",
};

export function buildPathItems(entries: ReadonlyArray<{ readonly path: string; readonly kind: "file" | "directory" }>): ComposerCommandItem[] {
  return entries.map((entry) => {
    const slash = entry.path.lastIndexOf("/");
    return {
      id: `path:${entry.kind}:${entry.path}`,
      type: "path",
      path: entry.path,
      pathKind: entry.kind,
      label: entry.path.slice(slash + 1),
      description: slash < 0 ? "" : entry.path.slice(0, slash),
    };
  });
}

export function buildSlashItems(
  provider: ProviderDriverKind | null,
  commands: ReadonlyArray<ServerProviderSlashCommand>,
  query: string,
): ReadonlyArray<SlashCommandItem> {
  const items: SlashCommandItem[] = [MODEL_SLASH_ITEM as SlashCommandItem];
  if (provider !== null) {
    for (const command of commands) {
      items.push({
        id: `provider-slash-command:${provider}:${command.name}`,
        type: "provider-slash-command",
        provider,
        command,
        label: `/${command.name}`,
        description: command.description ?? command.input?.hint ?? "Run provider command",
      });
    }
  }
  return query.trim() === "" ? items : searchSlashCommandItems(items, query);
}

const SKILL_NAME_BOUNDARIES = ["-", "_", "/"] as const;

/** The best score of a skill over its fields for a normalised query (lower is better), or undefined. */
function scoreProviderSkill(skill: ServerProviderSkill, query: string): number | undefined {
  const lower = (text: string | undefined) => text?.toLowerCase() ?? "";
  const scores = [
    scoreQueryMatch({ value: lower(skill.name), query, exactBase: 0, prefixBase: 2, boundaryBase: 4, includesBase: 6, fuzzyBase: 100, boundaryMarkers: SKILL_NAME_BOUNDARIES }),
    scoreQueryMatch({ value: formatProviderSkillDisplayName(skill).toLowerCase(), query, exactBase: 1, prefixBase: 3, boundaryBase: 5, includesBase: 7, fuzzyBase: 110 }),
    scoreQueryMatch({ value: lower(skill.shortDescription), query, exactBase: 20, prefixBase: 22, boundaryBase: 24, includesBase: 26 }),
    scoreQueryMatch({ value: lower(skill.description), query, exactBase: 30, prefixBase: 32, boundaryBase: 34, includesBase: 36 }),
    scoreQueryMatch({ value: lower(skill.scope), query, exactBase: 40, prefixBase: 42, includesBase: 44 }),
  ].filter((score): score is number => score !== undefined);
  return scores.length === 0 ? undefined : Math.min(...scores);
}

/** Enabled skills, best match first; an empty query (or only "$") lists them all in their order. */
export function searchProviderSkills(skills: ReadonlyArray<ServerProviderSkill>, query: string, limit = Number.POSITIVE_INFINITY): ReadonlyArray<ServerProviderSkill> {
  const needle = normalizeSearchQuery(query, /^\$+/u);
  const enabled = skills.filter((skill) => skill.enabled);
  if (needle === "") return enabled;
  const ranked: Array<RankedSearchResult<ServerProviderSkill>> = [];
  for (const skill of enabled) {
    const score = scoreProviderSkill(skill, needle);
    if (score === undefined) continue;
    const tieBreaker = `${formatProviderSkillDisplayName(skill).toLowerCase()}\u0000${skill.name}`;
    insertRankedSearchResult(ranked, { item: skill, score, tieBreaker }, limit);
  }
  return ranked.map((result) => result.item);
}

export function buildSkillItems(
  provider: ProviderDriverKind | null,
  skills: ReadonlyArray<ServerProviderSkill>,
  query: string,
): ComposerCommandItem[] {
  if (provider === null) return [];
  return searchProviderSkills(skills, query).map((skill) => ({
    id: `skill:${provider}:${skill.name}`,
    type: "skill",
    provider,
    skill,
    label: formatProviderSkillDisplayName(skill),
    description: skill.shortDescription ?? skill.description ?? (skill.scope ? `${skill.scope} skill` : "Run provider skill"),
  }));
}

export function composerSearchKey(trigger: { readonly kind: ComposerTriggerKind; readonly query: string } | null): string | null {
  return trigger ? `${trigger.kind}:${trigger.query.trim().toLowerCase()}` : null;
}

/** ArrowDown from −1 and ArrowUp from 0 when nothing is highlighted; both wrap. */
export function moveComposerMenuHighlight(
  items: ReadonlyArray<ComposerCommandItem>,
  highlightedItemId: string | null,
  key: "ArrowDown" | "ArrowUp",
): string | null {
  if (items.length === 0) return null;
  const index = highlightedItemId === null ? -1 : items.findIndex((item) => item.id === highlightedItemId);
  const from = index < 0 ? (key === "ArrowDown" ? -1 : 0) : index;
  const next = (from + (key === "ArrowDown" ? 1 : -1) + items.length) % items.length;
  return items[next]!.id;
}

/** A replacement ending in a space reuses a space that already follows the range. */
export function extendRangeForTrailingSpace(text: string, rangeEnd: number, replacement: string): number {
  return replacement.endsWith(" ") && text[rangeEnd] === " " ? rangeEnd + 1 : rangeEnd;
}

export function formatProviderSkillInstallSource(skill: { readonly path: string; readonly scope?: string | undefined }): string | null {
  const path = skill.path.replace(/\\/gu, "/");
  if (path.includes("/.codex/plugins/") || path.includes("/.agents/plugins/")) return "App";
  const scope = skill.scope?.trim().toLowerCase() ?? "";
  if (scope === "") return null;
  if (scope === "system") return "System";
  if (scope === "project" || scope === "workspace" || scope === "local") return "Project";
  if (scope === "user" || scope === "personal") return "Personal";
  return formatProviderSkillDisplayName({ name: scope });
}
