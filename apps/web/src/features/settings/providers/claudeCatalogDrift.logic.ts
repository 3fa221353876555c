// What the server's comparison of Claude model lists means for the user: the notice on the Claude card, the plain
// report it copies, and at most one sticky notification per distinct finding. A finding is named by its sorted
// unknown items, not the catalog version, so a reissue of the same catalog stays silent once dismissed.
import type { ClaudeModelCatalogReport } from "@kavri/contracts";

export type CatalogDriftSeverity = "clean" | "info" | "warning" | "unavailable";

export interface CatalogDriftPresentation {
  readonly severity: CatalogDriftSeverity;
  readonly title: string;
  readonly lines: readonly string[];
  readonly notificationId: string | null;
  readonly notificationLines: readonly string[];
}

export const CLAUDE_CATALOG_DISMISSED_KEY = "kavricode:claude-catalog-dismissed:v1";
const MAX_DISMISSED = 50;

const shortestDecimal = (value: number): string => String(Number(value.toFixed(6)));

export function tokenWindowLabel(tokens: number | null): string {
  if (tokens === null) return "unknown window";
  if (tokens >= 1_000_000) return `${shortestDecimal(tokens / 1_000_000)}M context`;
  return `${Math.round(tokens / 1_000)}k context`;
}

export function describeCatalogDrift(report: ClaudeModelCatalogReport): CatalogDriftPresentation {
  if (report.source === "unavailable" && report.models.length === 0) {
    return { severity: "unavailable", title: "Claude Code's model catalog could not be fetched", lines: report.error ? [report.error] : [], notificationId: null, notificationLines: [] };
  }
  const drift = report.drift;
  const byId = new Map(report.models.map((model) => [model.id, model]));
  const lines: string[] = [];
  const notableModelLines = new Set<string>();
  const notableNew: string[] = [];
  for (const id of drift.newModels) {
    const model = byId.get(id);
    let line: string;
    if (model) {
      const levels = model.effortLevels.length > 0 ? model.effortLevels.join("/") : "none";
      line = `New model ${model.name} (${id}): ${model.family ?? "unknown family"}, ${tokenWindowLabel(model.maxInputTokens)}, effort ${levels}${model.defaultEffort ? ` (default ${model.defaultEffort})` : ""}`;
    } else line = `New model ${id}`;
    lines.push(line);
    // an older model the catalog keeps only in its overflow list, without effort control, is not news
    if (!model || model.section === "main" || model.effortLevels.length > 0) {
      notableNew.push(id);
      notableModelLines.add(line);
    }
  }
  for (const family of drift.unknownFamilies) lines.push(`New model class: ${family}`);
  for (const level of drift.unknownEffortLevels) lines.push(`New effort level: ${level}`);
  for (const mode of drift.unknownThinkingModes) lines.push(`New thinking mode: ${mode}`);
  for (const id of drift.cliOnlyModels) lines.push(`The installed CLI has been offered ${id}, which no catalog lists`);
  for (const mismatch of drift.capabilityMismatches) lines.push(`${mismatch.id}: ${mismatch.field} is ${mismatch.catalog} in Claude Code, KavriCode has ${mismatch.kavricode}`);
  for (const id of drift.retiredModels) lines.push(`${id} is no longer in Claude Code's catalog`);
  for (const id of drift.modelsNeedingNewerCli) lines.push(`${id} needs a newer Claude Code than ${report.installedCliVersion ?? "the installed one"}`);

  const raises =
    notableNew.length > 0 || drift.unknownFamilies.length > 0 || drift.unknownEffortLevels.length > 0 || drift.unknownThinkingModes.length > 0 || drift.cliOnlyModels.length > 0;
  if (lines.length === 0) {
    const suffix = report.catalogVersion !== null ? ` v${report.catalogVersion}` : "";
    return { severity: "clean", title: `Model list matches Claude Code's catalog${suffix}`, lines, notificationId: null, notificationLines: [] };
  }
  if (!raises) return { severity: "info", title: "KavriCode's Claude model list is out of date", lines, notificationId: null, notificationLines: [] };
  const items = [...notableNew, ...drift.unknownFamilies, ...drift.unknownEffortLevels, ...drift.unknownThinkingModes, ...drift.cliOnlyModels].sort((a, b) =>
    a < b ? -1 : a > b ? 1 : 0,
  );
  const quoted = /^(New model class|New effort level|New thinking mode|The installed CLI has been offered)/u;
  return {
    severity: "warning",
    title: "Claude Code knows models KavriCode does not",
    lines,
    notificationId: `claude-catalog:${items.join(",")}`,
    notificationLines: lines.filter((line) => quoted.test(line) || notableModelLines.has(line)),
  };
}

export function catalogReportText(report: ClaudeModelCatalogReport): string {
  const presentation = describeCatalogDrift(report);
  return [
    `Claude Code model catalog v${report.catalogVersion ?? "?"} (${report.source}, fetched ${report.fetchedAt ?? "never"})`,
    `Installed CLI: ${report.installedCliVersion ?? "unknown"}`,
    presentation.title,
    ...presentation.lines.map((line) => `- ${line}`),
    "",
    "Catalog models:",
    ...report.models.map(
      (model) =>
        `- ${model.id} (${model.name}; ${model.section}; ${model.family ?? "?"}; ${tokenWindowLabel(model.maxInputTokens)}; effort ${model.effortLevels.length > 0 ? model.effortLevels.join("/") : "none"}; default ${model.defaultEffort ?? "none"}; min CLI ${model.minClaudeCodeVersion ?? "any"})`,
    ),
  ].join("\n");
}

/** The notification's shape as the thread's notice list takes it. */
export interface CatalogNotification {
  readonly id: string;
  readonly type: "warning";
  readonly title: string;
  readonly description?: string;
  readonly sticky: true;
  readonly threadRef: null;
  readonly actions: ReadonlyArray<{ readonly id: string; readonly label: string; readonly onClick: () => void }>;
  readonly onDismiss: () => void;
}

export function buildClaudeCatalogNotification(
  report: ClaudeModelCatalogReport | null | undefined,
  dismissed: ReadonlySet<string>,
  openProviderSettings: () => void,
  dismiss: (id: string) => void,
): CatalogNotification | null {
  if (!report) return null;
  const presentation = describeCatalogDrift(report);
  const id = presentation.notificationId;
  if (id === null || dismissed.has(id)) return null;
  const description = presentation.notificationLines.slice(0, 3).join(" · ");
  return {
    id,
    type: "warning",
    title: presentation.title,
    ...(description ? { description } : {}),
    sticky: true,
    threadRef: null,
    actions: [{ id: "open-providers", label: "Review in Providers", onClick: openProviderSettings }],
    onDismiss: () => dismiss(id),
  };
}

type StorageLike = Pick<Storage, "getItem" | "setItem">;
const defaultStorage = (): StorageLike | undefined => (typeof localStorage === "undefined" ? undefined : localStorage);

export function readDismissedClaudeCatalogDrift(storage: StorageLike | undefined = defaultStorage()): Set<string> {
  try {
    const parsed: unknown = JSON.parse(storage?.getItem(CLAUDE_CATALOG_DISMISSED_KEY) ?? "null");
    return new Set(Array.isArray(parsed) ? parsed.filter((entry): entry is string => typeof entry === "string") : []);
  } catch {
    return new Set();
  }
}

/** The set with `id` added; storage keeps the 50 latest in insertion order, and a storage failure loses only the copy. */
export function dismissClaudeCatalogDrift(current: ReadonlySet<string>, id: string, storage: StorageLike | undefined = defaultStorage()): Set<string> {
  const next = new Set(current);
  next.delete(id);
  next.add(id);
  try {
    storage?.setItem(CLAUDE_CATALOG_DISMISSED_KEY, JSON.stringify([...next].slice(-MAX_DISMISSED)));
  } catch {
    // the dismissal still holds for this page
  }
  return next;
}
