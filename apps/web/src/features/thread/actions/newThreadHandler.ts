// The one way to start a new thread: open the project's draft (reusing an unsent one, so typed text is never lost)
// or make a fresh one, carry the working mode of what the user is looking at, and navigate to the draft. Nothing is
// created on the server until the draft's first send. Framework-free: the app shell builds it over its router.
import type { ThreadRouteTarget } from "../../../lib/threadRouteResolution.ts";
import {
  deriveLogicalProjectKeyFromSettings,
  getProjectOrderKey,
  scopedProjectKey,
  type EnvironmentProject,
  type EnvironmentThreadShell,
  type ProjectGroupingSettings,
  type ScopedProjectRef,
  type ScopedThreadRef,
} from "@kavri/client-runtime";
import type { ModelSelection, ProviderInteractionMode, RuntimeMode, ServerSettings } from "@kavri/contracts";
import { legacyProjectCwdPreferenceKey } from "../../../state/uiStateStore.ts";
import { orderItemsByPreferredIds } from "../../projects/index.ts";
import type { ComposerDraftStore, DraftSessionOptions, DraftThreadEnvMode } from "../../composer/index.ts";
import { resolveNewDraftStartFromOrigin } from "./threadActions.ts";

export const DEFAULT_RUNTIME_MODE: RuntimeMode = "full-access";

export interface NewThreadOptions {
  readonly branch?: string | null;
  readonly worktreePath?: string | null;
  readonly envMode?: DraftThreadEnvMode;
  readonly startFromOrigin?: boolean;
  readonly replace?: boolean;
}

export type NewThreadHandler = (projectRef: ScopedProjectRef, options?: NewThreadOptions) => Promise<void>;

export type { ThreadRouteTarget } from "../../../lib/threadRouteResolution.ts";

export type NewThreadDraftStore = Pick<
  ComposerDraftStore,
  | "getDraftSession"
  | "getComposerDraft"
  | "getDraftSessionByLogicalProjectKey"
  | "markPromotedDraftThreadByRef"
  | "setDraftThreadContext"
  | "setModelSelection"
  | "setLogicalProjectDraftThreadId"
  | "applyStickyState"
>;

/** The stores the handler reads when it is called. */
export interface NewThreadHandlerEnvironment {
  readonly readProjects: () => ReadonlyArray<EnvironmentProject>;
  readonly readPrimaryServerSettings: () => Pick<ServerSettings, "defaultThreadEnvMode" | "newWorktreesStartFromOrigin">;
  readonly readProjectGroupingSettings: () => ProjectGroupingSettings;
  readonly readThreadShell: (ref: ScopedThreadRef) => EnvironmentThreadShell | null;
  readonly drafts: NewThreadDraftStore;
  readonly newDraftId: () => string;
  readonly newThreadId: () => string;
  readonly now: () => Date;
}

export interface NewThreadHandlerDeps {
  readonly getCurrentRouteTarget: () => ThreadRouteTarget | null;
  readonly navigateToDraft: (draftId: string, replace: boolean) => Promise<unknown>;
}

interface Carried {
  readonly modelSelection: ModelSelection | null;
  readonly runtimeMode: RuntimeMode | null;
  readonly interactionMode: ProviderInteractionMode | null;
}

const passed = (options: NewThreadOptions, key: keyof NewThreadOptions) => Object.prototype.hasOwnProperty.call(options, key);
const WORKSPACE_KEYS = ["branch", "worktreePath", "envMode", "startFromOrigin"] as const;

/** Exactly the workspace options the caller passed (an explicit null included); null when none was. */
const passedWorkspace = (options: NewThreadOptions): DraftSessionOptions | null => {
  if (!WORKSPACE_KEYS.some((key) => passed(options, key))) return null;
  const context: { -readonly [K in keyof DraftSessionOptions]: DraftSessionOptions[K] } = {};
  if (passed(options, "branch")) context.branch = options.branch ?? null;
  if (passed(options, "worktreePath")) context.worktreePath = options.worktreePath ?? null;
  if (passed(options, "envMode") && options.envMode !== undefined) context.envMode = options.envMode;
  if (passed(options, "startFromOrigin") && options.startFromOrigin !== undefined) context.startFromOrigin = options.startFromOrigin;
  return context;
};

const withModes = (carried: Carried): DraftSessionOptions => ({
  ...(carried.runtimeMode !== null ? { runtimeMode: carried.runtimeMode } : {}),
  ...(carried.interactionMode !== null ? { interactionMode: carried.interactionMode } : {}),
});

export const createNewThreadHandler = (deps: NewThreadHandlerDeps, env: NewThreadHandlerEnvironment): NewThreadHandler => {
  const { drafts } = env;

  /** The composer's values first: they are what the user sees in the composer controls. */
  const carry = (route: ThreadRouteTarget | null): Carried => {
    const shell = route?.kind === "server" ? env.readThreadShell(route.threadRef) : null;
    const draft = route?.kind === "draft" ? drafts.getDraftSession(route.draftId) : null;
    const composer = route === null ? null : drafts.getComposerDraft(route.kind === "server" ? route.threadRef : route.draftId);
    const composerSelection =
      composer?.activeProvider != null ? (composer.modelSelectionByProvider[composer.activeProvider] ?? null) : null;
    return {
      modelSelection: composerSelection ?? shell?.modelSelection ?? null,
      runtimeMode: composer?.runtimeMode ?? shell?.runtimeMode ?? draft?.runtimeMode ?? null,
      interactionMode: composer?.interactionMode ?? shell?.interactionMode ?? draft?.interactionMode ?? null,
    };
  };

  return async (projectRef, options = {}) => {
    const projects = env.readProjects();
    const settings = env.readPrimaryServerSettings();
    const grouping = env.readProjectGroupingSettings();
    const route = deps.getCurrentRouteTarget();
    const carried = carry(route);
    const replace = options.replace ?? false;

    const project = projects.find((each) => each.environmentId === projectRef.environmentId && each.id === projectRef.projectId);
    const logicalKey = project ? deriveLogicalProjectKeyFromSettings(project, grouping) : scopedProjectKey(projectRef);

    let stored = drafts.getDraftSessionByLogicalProjectKey(logicalKey);
    if (stored) {
      const sentRef = { environmentId: stored.environmentId, threadId: stored.threadId };
      // Sent from another window or before a reload: the draft already became this server thread.
      if (env.readThreadShell(sentRef) !== null) {
        drafts.markPromotedDraftThreadByRef(sentRef);
        stored = null;
      }
    }

    const explicit = passedWorkspace(options);
    if (stored) {
      const alreadyOpen = route?.kind === "draft" && route.draftId === stored.draftId;
      const defaultsContext = (): DraftSessionOptions => ({
        branch: null,
        worktreePath: null,
        envMode: settings.defaultThreadEnvMode,
        startFromOrigin: resolveNewDraftStartFromOrigin(settings.defaultThreadEnvMode, settings.newWorktreesStartFromOrigin),
      });
      // An open draft stays as it is: the user may just have picked a branch in its composer.
      const workspace = explicit ?? (alreadyOpen ? null : defaultsContext());
      if (workspace !== null) {
        drafts.setDraftThreadContext(stored.draftId, { ...workspace, ...withModes(carried) });
        if (carried.modelSelection !== null) drafts.setModelSelection(stored.draftId, carried.modelSelection, true);
      }
      drafts.setLogicalProjectDraftThreadId(logicalKey, projectRef, stored.draftId, {
        threadId: stored.threadId,
        ...(workspace ?? {}),
        ...withModes(carried),
      });
      if (!alreadyOpen) await deps.navigateToDraft(stored.draftId, replace);
      return;
    }

    if (route?.kind === "draft") {
      const current = drafts.getDraftSession(route.draftId);
      if (current && current.logicalProjectKey === logicalKey && current.promotedTo == null) {
        if (explicit !== null) drafts.setDraftThreadContext(route.draftId, explicit);
        drafts.setLogicalProjectDraftThreadId(logicalKey, projectRef, route.draftId, {
          threadId: current.threadId,
          createdAt: current.createdAt,
          runtimeMode: current.runtimeMode,
          interactionMode: current.interactionMode,
          ...(explicit ?? {}),
        });
        return;
      }
    }

    const draftId = env.newDraftId();
    const envMode = options.envMode ?? settings.defaultThreadEnvMode;
    drafts.setLogicalProjectDraftThreadId(logicalKey, projectRef, draftId, {
      threadId: env.newThreadId(),
      createdAt: env.now().toISOString(),
      branch: options.branch ?? null,
      worktreePath: options.worktreePath ?? null,
      envMode,
      startFromOrigin: options.startFromOrigin ?? resolveNewDraftStartFromOrigin(envMode, settings.newWorktreesStartFromOrigin),
      runtimeMode: carried.runtimeMode ?? DEFAULT_RUNTIME_MODE,
      ...(carried.interactionMode !== null ? { interactionMode: carried.interactionMode } : {}),
    });
    drafts.applyStickyState(draftId);
    // The viewed thread's exact selection wins over the sticky one.
    if (carried.modelSelection !== null) drafts.setModelSelection(draftId, carried.modelSelection, true);
    await deps.navigateToDraft(draftId, replace);
  };
};

/** The project a new thread defaults to: the first of the projects in the user's project order. */
export const resolveDefaultProject = (
  projects: ReadonlyArray<EnvironmentProject>,
  projectOrder: ReadonlyArray<string>,
): EnvironmentProject | null =>
  orderItemsByPreferredIds({
    items: projects,
    preferredIds: projectOrder,
    getId: (project: EnvironmentProject) => getProjectOrderKey(project),
    getPreferenceIds: (project: EnvironmentProject) => [getProjectOrderKey(project), legacyProjectCwdPreferenceKey(project.workspaceRoot)],
  })[0] ?? null;
