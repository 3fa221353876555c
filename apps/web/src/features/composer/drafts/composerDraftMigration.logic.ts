// Reading stored composer documents of every earlier shape: drafts keyed by bare thread ids, project mappings under
// older names, one model choice per draft with per-driver option bags, loose Codex fields. Whatever cannot be
// understood is dropped entry by entry, never the whole document; nothing here throws on malformed input.
import { parseScopedProjectKey, parseScopedThreadKey, scopedProjectKey, scopedThreadKey } from "@kavri/client-runtime";
import { DEFAULT_MODEL, DEFAULT_MODEL_BY_PROVIDER, PreviewAnnotationPayload, RuntimeMode, type ModelSelection } from "@kavri/contracts";
import { Schema } from "effect";
import { isProviderInstanceId, normalizeComposerModelSelection } from "./composerModelSelection.logic.ts";
import type { DraftSessionState } from "./composerDraftState.ts";
import { ensureInlineTerminalContextPlaceholders, isReviewCommentContext, normalizeTerminalContexts } from "./composerDraftStore.ts";
import type { TerminalContextDraft } from "./composerDraftState.ts";

type Raw = Record<string, unknown>;
type Options = Array<{ id: string; value: string | boolean }>;

export interface PersistedComposerDraftState {
  readonly draftsByThreadKey: Record<string, Raw>;
  readonly draftThreadsByThreadKey: Record<string, DraftSessionState>;
  readonly logicalProjectDraftThreadKeyByLogicalProjectKey: Record<string, string>;
  readonly stickyModelSelectionByProvider: Record<string, ModelSelection>;
  readonly stickyActiveProvider: string | null;
}

const isObject = (value: unknown): value is Raw => typeof value === "object" && value !== null && !Array.isArray(value);
const nonEmpty = (value: unknown): string | undefined => (typeof value === "string" && value !== "" ? value : undefined);
const textOrNull = (value: unknown): string | null => (typeof value === "string" ? value : null);
const isRuntimeMode = Schema.is(RuntimeMode);
const isPreviewAnnotation = Schema.is(PreviewAnnotationPayload);
const BUILT_IN_KINDS = ["codex", "claudeAgent"] as const;

/** The value under the current key, else under the first older key present. */
const firstPresent = (raw: Raw, keys: readonly string[]): unknown => {
  for (const key of keys) if (raw[key] !== undefined) return raw[key];
  return undefined;
};

/** Options from a list of {id, value} or an object of id to value; none gives undefined. */
export function readOptionList(value: unknown): Options | undefined {
  const out: Options = [];
  if (Array.isArray(value)) {
    for (const entry of value as unknown[]) {
      if (!isObject(entry) || !nonEmpty(entry.id)) continue;
      if (typeof entry.value === "string" || typeof entry.value === "boolean") out.push({ id: entry.id as string, value: entry.value });
    }
  } else if (isObject(value)) {
    for (const [id, option] of Object.entries(value)) {
      if (typeof option === "string" || typeof option === "boolean") out.push({ id, value: option });
    }
  }
  return out.length > 0 ? out : undefined;
}

const defaultModelFor = (kind: string) => DEFAULT_MODEL_BY_PROVIDER[kind] ?? DEFAULT_MODEL;

/** One model map and active instance from the older one-selection fields. */
function migrateModelFields(input: {
  readonly selection: unknown;
  readonly provider: unknown;
  readonly model: unknown;
  readonly modelOptions: unknown;
  readonly codexFields?: Raw;
}): { map: Record<string, ModelSelection>; activeProvider: string | null } | undefined {
  const modelOptions = isObject(input.modelOptions) ? input.modelOptions : {};
  const perDriver: Record<string, Options | undefined> = {
    codex: readOptionList(modelOptions.codex),
    claudeAgent: readOptionList(modelOptions.claudeAgent),
  };
  const fallbacks = {
    ...(typeof input.provider === "string" ? { provider: input.provider } : {}),
    ...(typeof input.model === "string" ? { model: input.model } : {}),
  };
  const normalized = normalizeComposerModelSelection(input.selection, fallbacks);
  const rawSelection = isObject(input.selection) ? input.selection : {};
  let selection: ModelSelection | null = normalized;
  if (selection !== null && !Array.isArray(rawSelection.options)) {
    const kind = selection.instanceId;
    let options: Options | undefined;
    if ((BUILT_IN_KINDS as readonly string[]).includes(kind)) {
      options = isObject(rawSelection.options) ? readOptionList(rawSelection.options) : perDriver[kind];
      if (kind === "codex" && input.codexFields) {
        const list = [...(options ?? [])];
        const effort = nonEmpty(input.codexFields.effort);
        if (effort && !list.some((option) => option.id === "reasoningEffort")) list.push({ id: "reasoningEffort", value: effort });
        const fast = input.codexFields.codexFastMode === true || input.codexFields.serviceTier === "fast";
        if (fast && !list.some((option) => option.id === "fastMode")) list.push({ id: "fastMode", value: true });
        options = list.length > 0 ? list : undefined;
      }
    }
    selection = options ? ({ ...selection, options } as ModelSelection) : selection;
  }
  const merged = { ...perDriver };
  if (selection?.options) merged[selection.instanceId] = [...selection.options] as Options;
  if (selection) {
    const options = merged[selection.instanceId];
    const { options: _own, ...rest } = selection;
    selection = (options ? { ...rest, options } : rest) as ModelSelection;
  }
  const map: Record<string, ModelSelection> = {};
  for (const kind of BUILT_IN_KINDS) {
    const options = merged[kind];
    if (!options) continue;
    const model = selection?.instanceId === kind ? selection.model : defaultModelFor(kind);
    map[kind] = { instanceId: kind, model, options } as unknown as ModelSelection;
  }
  if (selection) map[selection.instanceId] = selection;
  if (Object.keys(map).length === 0) return undefined;
  return { map, activeProvider: selection?.instanceId ?? null };
}

function normalizeSessions(
  rawSessions: unknown,
  rawMapping: unknown,
  now: () => Date,
): { sessions: Record<string, DraftSessionState>; mapping: Record<string, string> } {
  const sessionMap = isObject(rawSessions) ? rawSessions : {};
  const mappingMap = isObject(rawMapping) ? rawMapping : {};
  const learned = new Map<string, string>();
  for (const [key, value] of Object.entries(mappingMap)) {
    const projectRef = parseScopedProjectKey(key);
    const target = nonEmpty(value);
    if (!projectRef || !target) continue;
    const threadRef = parseScopedThreadKey(target);
    learned.set(threadRef?.threadId ?? target, threadRef?.environmentId ?? projectRef.environmentId);
  }

  const sessions: Record<string, DraftSessionState> = {};
  for (const [key, value] of Object.entries(sessionMap)) {
    if (key === "" || !isObject(value)) continue;
    const parsed = parseScopedThreadKey(key);
    const threadId = parsed?.threadId ?? nonEmpty(value.threadId) ?? key;
    const environmentId = parsed?.environmentId ?? nonEmpty(value.environmentId) ?? learned.get(threadId);
    const projectId = nonEmpty(value.projectId);
    if (!environmentId || !projectId) continue;
    const worktreePath = textOrNull(value.worktreePath);
    const promoted = isObject(value.promotedTo) ? value.promotedTo : undefined;
    sessions[parsed ? scopedThreadKey(parsed) : key] = {
      threadId,
      environmentId,
      projectId,
      logicalProjectKey: nonEmpty(value.logicalProjectKey) ?? (parsed ? scopedProjectKey({ environmentId, projectId }) : key),
      createdAt: nonEmpty(value.createdAt) ?? now().toISOString(),
      runtimeMode: isRuntimeMode(value.runtimeMode) ? value.runtimeMode : "full-access",
      interactionMode: value.interactionMode === "plan" || value.interactionMode === "default" ? value.interactionMode : "default",
      branch: textOrNull(value.branch),
      worktreePath,
      envMode: value.envMode === "local" || value.envMode === "worktree" ? value.envMode : worktreePath ? "worktree" : "local",
      startFromOrigin: value.startFromOrigin === true,
      promotedTo:
        promoted && nonEmpty(promoted.environmentId) && nonEmpty(promoted.threadId)
          ? { environmentId: promoted.environmentId as string, threadId: promoted.threadId as string }
          : null,
    };
  }

  const mapping: Record<string, string> = {};
  for (const [key, value] of Object.entries(mappingMap)) {
    const target = nonEmpty(value);
    if (!target) continue;
    const threadRef = parseScopedThreadKey(target);
    const sessionKey = threadRef ? scopedThreadKey(threadRef) : target;
    mapping[key] = sessionKey;
    const projectRef = parseScopedProjectKey(key);
    if (!projectRef) continue;
    const existing = sessions[sessionKey];
    // A session filed under its own logical key is that key's draft already. A location's key ("environment:path")
    // reads like a project key too, and taking it as one would make the path the session's project.
    if (existing?.logicalProjectKey === key) continue;
    if (!existing) {
      sessions[sessionKey] = {
        threadId: threadRef?.threadId ?? sessionKey,
        environmentId: projectRef.environmentId,
        projectId: projectRef.projectId,
        logicalProjectKey: key,
        createdAt: now().toISOString(),
        runtimeMode: "full-access",
        interactionMode: "default",
        branch: null,
        worktreePath: null,
        envMode: "local",
        startFromOrigin: false,
        promotedTo: null,
      };
    } else if (existing.environmentId !== projectRef.environmentId || existing.projectId !== projectRef.projectId) {
      sessions[sessionKey] = { ...existing, environmentId: projectRef.environmentId, projectId: projectRef.projectId, logicalProjectKey: key };
    }
  }
  return { sessions, mapping };
}

const validAttachment = (value: unknown): boolean =>
  isObject(value) &&
  !!nonEmpty(value.id) &&
  typeof value.name === "string" &&
  typeof value.mimeType === "string" &&
  typeof value.sizeBytes === "number" &&
  Number.isFinite(value.sizeBytes) &&
  !!nonEmpty(value.dataUrl);

function readTerminalContexts(value: unknown): TerminalContextDraft[] {
  if (!Array.isArray(value)) return [];
  const out: TerminalContextDraft[] = [];
  const ids = new Set<string>();
  for (const entry of value as unknown[]) {
    if (!isObject(entry) || !nonEmpty(entry.id) || !nonEmpty(entry.threadId) || !nonEmpty(entry.createdAt)) continue;
    if (typeof entry.lineStart !== "number" || typeof entry.lineEnd !== "number") continue;
    const [context] = normalizeTerminalContexts([{ ...(entry as unknown as TerminalContextDraft), text: "" }], entry.threadId as string);
    if (!context || ids.has(context.id)) continue;
    ids.add(context.id);
    const { text: _text, ...stored } = context;
    out.push(stored as TerminalContextDraft);
  }
  return out;
}

function readElementContexts(value: unknown): Raw[] {
  if (!Array.isArray(value)) return [];
  const out: Raw[] = [];
  for (const entry of value as unknown[]) {
    if (!isObject(entry)) continue;
    const { id, threadId, pickedAt, pageUrl, tagName } = entry;
    if (![id, threadId, pickedAt, pageUrl, tagName].every((field) => nonEmpty(field))) continue;
    const source = isObject(entry.source)
      ? {
          functionName: textOrNull(entry.source.functionName),
          fileName: textOrNull(entry.source.fileName),
          lineNumber: typeof entry.source.lineNumber === "number" ? entry.source.lineNumber : null,
          columnNumber: typeof entry.source.columnNumber === "number" ? entry.source.columnNumber : null,
        }
      : null;
    out.push({
      id,
      threadId,
      pickedAt,
      pageUrl,
      pageTitle: textOrNull(entry.pageTitle),
      tagName,
      selector: textOrNull(entry.selector),
      htmlPreview: typeof entry.htmlPreview === "string" ? entry.htmlPreview : "",
      componentName: textOrNull(entry.componentName),
      source,
      styles: typeof entry.styles === "string" ? entry.styles : "",
    });
  }
  return out;
}

function normalizeDrafts(rawDrafts: unknown, sessions: Record<string, DraftSessionState>): Record<string, Raw> {
  const draftMap = isObject(rawDrafts) ? rawDrafts : {};
  const learned = new Map<string, string>();
  for (const [key, session] of Object.entries(sessions)) if (parseScopedThreadKey(key)) learned.set(session.threadId, session.environmentId);

  const drafts: Record<string, Raw> = {};
  for (const [key, value] of Object.entries(draftMap)) {
    if (key === "" || !isObject(value)) continue;
    const rawPrompt = typeof value.prompt === "string" ? value.prompt : "";
    const attachments = Array.isArray(value.attachments) ? (value.attachments as unknown[]).filter(validAttachment) : [];
    const terminalContexts = readTerminalContexts(value.terminalContexts);
    const elementContexts = readElementContexts(value.elementContexts);
    const previewAnnotations = Array.isArray(value.previewAnnotations) ? (value.previewAnnotations as unknown[]).filter(isPreviewAnnotation) : [];
    const reviewComments = Array.isArray(value.reviewComments) ? (value.reviewComments as unknown[]).filter(isReviewCommentContext) : [];
    const runtimeMode = isRuntimeMode(value.runtimeMode) ? value.runtimeMode : undefined;
    const interactionMode = value.interactionMode === "plan" || value.interactionMode === "default" ? value.interactionMode : undefined;
    const model = isObject(value.modelSelectionByProvider)
      ? { map: value.modelSelectionByProvider, activeProvider: isProviderInstanceId(value.activeProvider) ? value.activeProvider : null }
      : migrateModelFields({ selection: value.modelSelection, provider: value.provider, model: value.model, modelOptions: value.modelOptions, codexFields: value });
    const empty =
      rawPrompt === "" &&
      attachments.length === 0 &&
      terminalContexts.length === 0 &&
      elementContexts.length === 0 &&
      previewAnnotations.length === 0 &&
      reviewComments.length === 0 &&
      model === undefined &&
      runtimeMode === undefined &&
      interactionMode === undefined;
    if (empty) continue;

    const parsed = parseScopedThreadKey(key);
    const learnedEnvironment = learned.get(key);
    const draftKey = parsed
      ? scopedThreadKey(parsed)
      : sessions[key] !== undefined || learnedEnvironment === undefined
        ? key
        : scopedThreadKey({ environmentId: learnedEnvironment, threadId: key });
    const draft: Raw = {
      prompt: ensureInlineTerminalContextPlaceholders(rawPrompt, terminalContexts.length),
      attachments: attachments.map((attachment) => ({ ...(attachment as Raw) })),
    };
    if (terminalContexts.length > 0) draft.terminalContexts = terminalContexts;
    if (elementContexts.length > 0) draft.elementContexts = elementContexts;
    if (previewAnnotations.length > 0) draft.previewAnnotations = previewAnnotations;
    if (reviewComments.length > 0) draft.reviewComments = reviewComments;
    if (model) {
      draft.modelSelectionByProvider = Object.fromEntries(Object.entries(model.map).filter(([, entry]) => entry !== undefined));
      draft.activeProvider = model.activeProvider;
    }
    if (runtimeMode !== undefined) draft.runtimeMode = runtimeMode;
    if (interactionMode !== undefined) draft.interactionMode = interactionMode;
    drafts[draftKey] = draft;
  }
  return drafts;
}

/**
 * The persisted state of a stored document's `state`. `migrate` is set for a document of another version: older
 * sticky fields then default their provider to Codex.
 */
export function normalizePersistedComposerDraftState(raw: unknown, options: { readonly migrate: boolean; readonly now: () => Date }): PersistedComposerDraftState {
  const state = isObject(raw) ? raw : {};
  const { sessions, mapping } = normalizeSessions(
    firstPresent(state, ["draftThreadsByThreadKey", "draftThreadsByThreadId"]),
    firstPresent(state, [
      "logicalProjectDraftThreadKeyByLogicalProjectKey",
      "projectDraftThreadKeyByProjectKey",
      "projectDraftThreadIdByProjectKey",
      "projectDraftThreadIdByProjectId",
    ]),
    options.now,
  );
  const drafts = normalizeDrafts(firstPresent(state, ["draftsByThreadKey", "draftsByThreadId"]), sessions);

  let sticky: Record<string, ModelSelection> = {};
  let stickyActiveProvider: string | null = null;
  if (isObject(state.stickyModelSelectionByProvider)) {
    sticky = Object.fromEntries(Object.entries(state.stickyModelSelectionByProvider).filter(([, entry]) => entry !== undefined)) as Record<string, ModelSelection>;
    stickyActiveProvider = isProviderInstanceId(state.stickyActiveProvider) ? state.stickyActiveProvider : null;
  } else {
    const provider = state.stickyProvider ?? (options.migrate ? "codex" : undefined);
    const migrated = migrateModelFields({
      selection: state.stickyModelSelection,
      provider,
      model: state.stickyModel,
      modelOptions: state.stickyModelOptions,
    });
    sticky = migrated?.map ?? {};
    stickyActiveProvider = isProviderInstanceId(state.stickyProvider) ? state.stickyProvider : null;
  }
  return {
    draftsByThreadKey: drafts,
    draftThreadsByThreadKey: sessions,
    logicalProjectDraftThreadKeyByLogicalProjectKey: mapping,
    stickyModelSelectionByProvider: sticky,
    stickyActiveProvider,
  };
}
