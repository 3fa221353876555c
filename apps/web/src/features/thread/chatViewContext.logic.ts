// What the thread view resolves from its route: the loading stand-in, the local draft thread, whether a thread
// has started and which provider it is locked to, and the environments the same logical project lives on.
import { deriveLogicalProjectKeyFromSettings, type GroupableProject, type ProjectGroupingSettings } from "@kavri/client-runtime";
import { NO_PROVIDER_MODEL_SELECTION } from "../composer/index.ts";
import type { EnvironmentOption } from "./header/branchToolbar.logic.ts";

export interface StartedThreadLike {
  readonly latestTurn?: unknown;
  readonly messages?: ReadonlyArray<unknown>;
  readonly session?: { readonly providerName?: string | null } | null;
}

export const threadHasStarted = (thread: StartedThreadLike | null | undefined): boolean =>
  thread != null && (thread.latestTurn != null || (thread.messages?.length ?? 0) > 0 || thread.session != null);

const DRIVER_KIND = /^[A-Za-z][A-Za-z0-9_-]{0,63}$/;
const isDriverKind = (value: string | null | undefined): value is string => typeof value === "string" && DRIVER_KIND.test(value);

export const deriveLockedProvider = (input: {
  readonly thread: StartedThreadLike | null;
  readonly selectedProvider: string | null;
  readonly threadProvider: string | null;
}): string | null => {
  if (!threadHasStarted(input.thread)) return null;
  const sessionProvider = input.thread?.session?.providerName;
  if (isDriverKind(sessionProvider)) return sessionProvider;
  if (isDriverKind(input.threadProvider)) return input.threadProvider;
  if (isDriverKind(input.selectedProvider)) return input.selectedProvider;
  return null;
};

/** The shell as a thread whose history has not arrived yet. */
export const buildLoadingThreadFromShell = <S extends object>(shell: S) => ({
  ...shell,
  messages: [] as ReadonlyArray<never>,
  proposedPlans: [] as ReadonlyArray<never>,
  activities: [] as ReadonlyArray<never>,
  checkpoints: [] as ReadonlyArray<never>,
  deletedAt: null,
});

export interface LocalDraftSessionLike {
  readonly environmentId: string;
  readonly projectId: string;
  readonly runtimeMode: string;
  readonly interactionMode: string;
  readonly branch: string | null;
  readonly worktreePath: string | null;
  readonly createdAt: string;
}

export const buildLocalDraftThread = (
  threadId: string,
  session: LocalDraftSessionLike,
  fallbackModelSelection: { readonly instanceId: string; readonly model: string } | null,
) => ({
  id: threadId,
  environmentId: session.environmentId,
  projectId: session.projectId,
  runtimeMode: session.runtimeMode,
  interactionMode: session.interactionMode,
  branch: session.branch,
  worktreePath: session.worktreePath,
  title: "New thread",
  modelSelection: fallbackModelSelection ?? NO_PROVIDER_MODEL_SELECTION,
  session: null,
  messages: [] as ReadonlyArray<never>,
  checkpoints: [] as ReadonlyArray<never>,
  activities: [] as ReadonlyArray<never>,
  proposedPlans: [] as ReadonlyArray<never>,
  createdAt: session.createdAt,
  updatedAt: session.createdAt,
  archivedAt: null,
  settledOverride: null,
  settledAt: null,
  deletedAt: null,
  latestTurn: null,
});

/** Starts the handler without waiting; false when there is no project to start in. */
export const startNewThreadForProject = <R>(projectRef: R | null, handler: (ref: R) => Promise<unknown>): boolean => {
  if (projectRef === null) return false;
  void handler(projectRef).catch(() => undefined);
  return true;
};

/**
 * Every environment on which the active project's logical project exists (one project each, the first met), the
 * primary first, then by label. An environment without a label is listed under its id.
 */
export const deriveLogicalProjectEnvironments = (input: {
  readonly activeProject: GroupableProject | null;
  readonly allProjects: ReadonlyArray<GroupableProject>;
  readonly projectGroupingSettings: ProjectGroupingSettings;
  readonly primaryEnvironmentId: string | null;
  readonly environmentById: ReadonlyMap<string, { readonly label?: string | null | undefined }>;
}): EnvironmentOption[] => {
  const active = input.activeProject;
  if (!active) return [];
  const key = deriveLogicalProjectKeyFromSettings(active, input.projectGroupingSettings);
  const byEnvironment = new Map<string, EnvironmentOption>();
  for (const project of input.allProjects) {
    if (byEnvironment.has(project.environmentId)) continue;
    if (deriveLogicalProjectKeyFromSettings(project, input.projectGroupingSettings) !== key) continue;
    const label = input.environmentById.get(project.environmentId)?.label?.trim();
    byEnvironment.set(project.environmentId, {
      environmentId: project.environmentId,
      projectId: project.id,
      label: label || project.environmentId,
      isPrimary: project.environmentId === input.primaryEnvironmentId,
    });
  }
  return [...byEnvironment.values()].sort((a, b) => Number(b.isPrimary) - Number(a.isPrimary) || a.label.localeCompare(b.label));
};

/** Where a draft moves when another environment is chosen: only an unlocked draft, only to a listed environment. */
export const resolveDraftEnvironmentChange = (input: {
  readonly isDraftRoute: boolean;
  readonly envLocked: boolean;
  readonly options: ReadonlyArray<EnvironmentOption>;
  readonly environmentId: string;
}): { readonly environmentId: string; readonly projectId: string } | null => {
  if (!input.isDraftRoute || input.envLocked) return null;
  const option = input.options.find((candidate) => candidate.environmentId === input.environmentId);
  return option ? { environmentId: option.environmentId, projectId: option.projectId } : null;
};
