// The prepared values and commands each area of the views calls the server through: threads, projects, orchestration
// reads, previews, assets, Claude Code settings, review, source control and the editor, each with the freshness,
// lifetime and serialisation that suit its methods; and thread search combined over several environments.
import { Atom, Result } from "@effect-atom/atom";
import {
  ORCHESTRATION_WS_METHODS,
  WS_METHODS,
  type AssetResource,
  type DispatchResult,
  type OrchestrationSearchThreadsResult,
  type ProjectReadFileResult,
} from "@kavri/contracts";
import { Data } from "effect";
import { commandOperation, type CommandInput, type OperatedCommandType } from "../orchestration/commands.ts";
import { createAtomCommandScheduler, type AtomCommand, type AtomCommandConcurrency } from "./commands.ts";
import {
  createEnvironmentCommand,
  createEnvironmentRpcCommand,
  createEnvironmentRpcQueryAtomFamily,
  createEnvironmentRpcSubscriptionAtomFamily,
  type EnvironmentStateRuntime,
} from "./environment.ts";
import type { EnvironmentTarget } from "./keys.ts";


/** Serial per a key made of the environment id and parts of the input. */
const serialBy = <I>(name: string, parts: (input: I) => ReadonlyArray<unknown>): AtomCommandConcurrency<EnvironmentTarget<I>> => ({
  mode: "serial",
  key: (target) => JSON.stringify([name, target.environmentId, ...parts(target.input)]),
});
const laneBy = <I>(
  mode: "singleFlight" | "latest",
  name: string,
  parts: (input: I) => ReadonlyArray<unknown>,
): AtomCommandConcurrency<EnvironmentTarget<I>> => ({
  mode,
  key: (target) => JSON.stringify([name, target.environmentId, ...parts(target.input)]),
});

/** One client command sent on the environment by its operation, its id (and, where it has one, its time) filled in. */
const dispatchCommand = <T extends OperatedCommandType, K extends string>(
  runtime: EnvironmentStateRuntime,
  type: T,
  options: {
    readonly scheduler: ReturnType<typeof createAtomCommandScheduler>;
    readonly concurrency: AtomCommandConcurrency<EnvironmentTarget<CommandInput<T>>>;
    readonly label: K;
  },
): AtomCommand<EnvironmentTarget<CommandInput<T>>, DispatchResult> =>
  createEnvironmentCommand<CommandInput<T>, DispatchResult>(runtime, {
    label: options.label,
    scheduler: options.scheduler,
    concurrency: options.concurrency,
    // A refusal carries the server's own sentence; it is passed on unchanged.
    execute: (input) => (scope, signal) =>
      commandOperation(type)(
        {
          supervisor: scope,
          now: () => new Date(runtime.clock.now()),
          ...(runtime.requestObserver ? { observer: runtime.requestObserver } : {}),
          signal,
        },
        input,
      ),
  });

/** Thread commands: one lane per thread, so commands on one thread never overtake each other. */
export const createThreadEnvironmentAtoms = (runtime: EnvironmentStateRuntime) => {
  const scheduler = createAtomCommandScheduler();
  const command = <T extends OperatedCommandType>(type: T) =>
    dispatchCommand(runtime, type, {
      label: type,
      scheduler,
      concurrency: serialBy("thread", (input) => [(input as unknown as { readonly threadId: string }).threadId]),
    });
  return {
    create: command("thread.create"),
    delete: command("thread.delete"),
    settle: command("thread.settle"),
    unsettle: command("thread.unsettle"),
    snooze: command("thread.snooze"),
    unsnooze: command("thread.unsnooze"),
    pin: command("thread.pin"),
    unpin: command("thread.unpin"),
    reorderPin: command("thread.pin.reorder"),
    updateMetadata: command("thread.meta.update"),
    setRuntimeMode: command("thread.runtime-mode.set"),
    setInteractionMode: command("thread.interaction-mode.set"),
    setQlixAccount: command("thread.qlix-account.set"),
    startTurn: command("thread.turn.start"),
    interruptTurn: command("thread.turn.interrupt"),
    controlAgent: command("thread.agent.control"),
    controlMcpServer: command("thread.mcp.control"),
    respondToApproval: command("thread.approval.respond"),
    respondToUserInput: command("thread.user-input.respond"),
    revertCheckpoint: command("thread.checkpoint.revert"),
    stopSession: command("thread.session.stop"),
    restartSession: command("thread.session.restart"),
  };
};

export interface OptimisticFile {
  readonly data: ProjectReadFileResult;
  readonly confirmedAgainst: unknown;
}

export const createProjectEnvironmentAtoms = (runtime: EnvironmentStateRuntime) => {
  const scheduler = createAtomCommandScheduler();
  const projectCommand = <T extends "project.create" | "project.meta.update" | "project.delete">(type: T) =>
    dispatchCommand(runtime, type, {
      label: type,
      scheduler,
      concurrency: serialBy("project", (input) => [(input as unknown as { readonly projectId: string }).projectId]),
    });
  const optimisticFiles = Atom.family((_key: string) => Atom.make<OptimisticFile | null>(null).pipe(Atom.keepAlive));
  return {
    searchEntries: createEnvironmentRpcQueryAtomFamily(runtime, {
      label: "project-search-entries",
      tag: WS_METHODS.projectsSearchEntries,
      staleTimeMs: 15_000,
    }),
    listEntries: createEnvironmentRpcQueryAtomFamily(runtime, { label: "project-list-entries", tag: WS_METHODS.projectsListEntries }),
    readFile: createEnvironmentRpcQueryAtomFamily(runtime, { label: "project-read-file", tag: WS_METHODS.projectsReadFile }),
    /** An edited file shown before the server confirms it. */
    optimisticFile: (environmentId: string, cwd: string, relativePath: string) =>
      optimisticFiles(JSON.stringify([environmentId, cwd, relativePath])),
    create: projectCommand("project.create"),
    update: projectCommand("project.meta.update"),
    delete: projectCommand("project.delete"),
    writeFile: createEnvironmentRpcCommand<{ readonly cwd: string; readonly relativePath: string; readonly contents: string }, unknown>(runtime, {
      label: "project-write-file",
      tag: WS_METHODS.projectsWriteFile,
      scheduler,
      concurrency: serialBy("write-file", (input) => [input.cwd, input.relativePath]),
    }),
  };
};

/**
 * The project content search of the palette: a content search answers a moment's state of the files, so it is kept
 * briefly and dropped soon after its last reader.
 */
export const createProjectContentSearchAtoms = (runtime: EnvironmentStateRuntime) =>
  createEnvironmentRpcQueryAtomFamily(runtime, {
    label: "environment-data:projects:search-contents",
    tag: WS_METHODS.projectsSearchContents,
    staleTimeMs: 5_000,
    idleTtlMs: 60_000,
  });

export const createOrchestrationEnvironmentAtoms = (runtime: EnvironmentStateRuntime) => ({
  turnDiff: createEnvironmentRpcQueryAtomFamily(runtime, { label: "turn-diff", tag: ORCHESTRATION_WS_METHODS.getTurnDiff }),
  fullThreadDiff: createEnvironmentRpcQueryAtomFamily(runtime, {
    label: "full-thread-diff",
    tag: ORCHESTRATION_WS_METHODS.getFullThreadDiff,
  }),
  // A run's script never changes.
  workflowScript: createEnvironmentRpcQueryAtomFamily(runtime, {
    label: "workflow-script",
    tag: ORCHESTRATION_WS_METHODS.getWorkflowScript,
    staleTimeMs: 300_000,
    idleTtlMs: 300_000,
  }),
  agentTranscript: createEnvironmentRpcQueryAtomFamily(runtime, {
    label: "agent-transcript",
    tag: ORCHESTRATION_WS_METHODS.getAgentTranscript,
    staleTimeMs: 5_000,
    refreshIntervalMs: 5_000,
    idleTtlMs: 60_000,
  }),
  // A control action lands later than its command, so the list is polled.
  mcpServers: createEnvironmentRpcQueryAtomFamily(runtime, {
    label: "mcp-servers",
    tag: ORCHESTRATION_WS_METHODS.listMcpServers,
    staleTimeMs: 5_000,
    refreshIntervalMs: 5_000,
    idleTtlMs: 30_000,
  }),
  threadSearch: createEnvironmentRpcQueryAtomFamily<{ readonly query: string; readonly limit?: number }, OrchestrationSearchThreadsResult>(
    runtime,
    { label: "thread-search", tag: ORCHESTRATION_WS_METHODS.searchThreads, staleTimeMs: 30_000, idleTtlMs: 60_000 },
  ),
  archivedShellSnapshot: createEnvironmentRpcQueryAtomFamily(runtime, {
    label: "archived-shell-snapshot",
    tag: ORCHESTRATION_WS_METHODS.getArchivedShellSnapshot,
  }),
});

export const createPreviewEnvironmentAtoms = (runtime: EnvironmentStateRuntime) => {
  const scheduler = createAtomCommandScheduler();
  const perThread = <I extends { readonly threadId: string }>(label: string, tag: string) =>
    createEnvironmentRpcCommand<I, unknown>(runtime, {
      label,
      tag,
      scheduler,
      concurrency: serialBy<I>("preview", (input) => [input.threadId]),
    });
  return {
    list: createEnvironmentRpcQueryAtomFamily(runtime, { label: "preview-list", tag: WS_METHODS.previewList, staleTimeMs: 5_000 }),
    events: createEnvironmentRpcSubscriptionAtomFamily(runtime, { label: "preview-events", tag: WS_METHODS.subscribePreviewEvents }),
    discoveredServers: createEnvironmentRpcSubscriptionAtomFamily(runtime, {
      label: "discovered-local-servers",
      tag: WS_METHODS.subscribeDiscoveredLocalServers,
    }),
    // Dropped as soon as unread: stale automation requests never replay, and the server can release the host.
    automationRequests: createEnvironmentRpcSubscriptionAtomFamily(runtime, {
      label: "preview-automation",
      tag: WS_METHODS.previewAutomationConnect,
      idleTtlMs: 0,
    }),
    open: perThread("preview-open", WS_METHODS.previewOpen),
    navigate: perThread("preview-navigate", WS_METHODS.previewNavigate),
    resize: perThread("preview-resize", WS_METHODS.previewResize),
    refresh: perThread("preview-refresh", WS_METHODS.previewRefresh),
    close: perThread("preview-close", WS_METHODS.previewClose),
    reportStatus: createEnvironmentRpcCommand<{ readonly threadId: string; readonly tabId: string }, unknown>(runtime, {
      label: "preview-report-status",
      tag: WS_METHODS.previewReportStatus,
      scheduler,
      concurrency: laneBy("latest", "preview-status", (input) => [input.threadId, input.tabId]),
    }),
    respondToAutomation: createEnvironmentRpcCommand<{ readonly connectionId: string; readonly requestId: string }, unknown>(runtime, {
      label: "preview-automation-respond",
      tag: WS_METHODS.previewAutomationRespond,
      scheduler,
      concurrency: laneBy("singleFlight", "preview-automation-respond", (input) => [input.connectionId, input.requestId]),
    }),
    focusAutomationHost: createEnvironmentRpcCommand<{ readonly clientId: string; readonly connectionId: string }, unknown>(runtime, {
      label: "preview-automation-focus",
      tag: WS_METHODS.previewAutomationFocusHost,
      scheduler,
      concurrency: laneBy("latest", "preview-automation-focus", (input) => [input.clientId, input.connectionId]),
    }),
  };
};

export class InvalidAssetCollectionKeyError extends Data.TaggedError("InvalidAssetCollectionKeyError")<{ readonly key: string }> {
  override get message(): string {
    return `Invalid asset collection atom key: ${JSON.stringify(this.key)}.`;
  }
}

export const assetCollectionKey = (environmentId: string, resources: ReadonlyArray<AssetResource>): string =>
  JSON.stringify([environmentId, resources]);

export const parseAssetCollectionKey = (key: string): { readonly environmentId: string; readonly resources: ReadonlyArray<AssetResource> } => {
  let parsed: unknown;
  try {
    parsed = JSON.parse(key);
  } catch {
    throw new InvalidAssetCollectionKeyError({ key });
  }
  if (!Array.isArray(parsed) || parsed.length !== 2 || typeof parsed[0] !== "string" || !Array.isArray(parsed[1])) {
    throw new InvalidAssetCollectionKeyError({ key });
  }
  return { environmentId: parsed[0], resources: parsed[1] as ReadonlyArray<AssetResource> };
};

/** A relative asset URL resolved against the environment's HTTP base, or null when it cannot be. */
export const resolveAssetUrl = (httpBaseUrl: string, relativeUrl: string): string | null => {
  try {
    return new URL(relativeUrl, httpBaseUrl).href;
  } catch {
    return null;
  }
};

export const createAssetEnvironmentAtoms = (runtime: EnvironmentStateRuntime) => {
  const createUrl = createEnvironmentRpcQueryAtomFamily<{ readonly resource: AssetResource }, unknown>(runtime, {
    label: "asset-url",
    tag: WS_METHODS.assetsCreateUrl,
    staleTimeMs: 300_000,
    refreshIntervalMs: 1_800_000,
    idleTtlMs: 3_600_000,
  });
  const collections = Atom.family((key: string) => {
    const { environmentId, resources } = parseAssetCollectionKey(key);
    return Atom.readable((get) => resources.map((resource) => get(createUrl({ environmentId, input: { resource } })))).pipe(
      Atom.setIdleTTL(3_600_000),
    );
  });
  return {
    createUrl,
    createUrls: (environmentId: string, resources: ReadonlyArray<AssetResource>) => collections(assetCollectionKey(environmentId, resources)),
  };
};

export const createClaudeCodeEnvironmentAtoms = (runtime: EnvironmentStateRuntime) => ({
  settings: createEnvironmentRpcQueryAtomFamily(runtime, {
    label: "claude-code-settings",
    tag: WS_METHODS.claudeCodeGetSettings,
    idleTtlMs: 600_000,
  }),
  modelCatalog: createEnvironmentRpcQueryAtomFamily(runtime, {
    label: "claude-code-model-catalog",
    tag: WS_METHODS.claudeCodeGetModelCatalog,
    staleTimeMs: 3_600_000,
    refreshIntervalMs: 21_600_000,
    idleTtlMs: 3_600_000,
  }),
  // Every edit is written; none is cancelled by a newer one.
  updateSettings: createEnvironmentRpcCommand(runtime, {
    label: "claude-code-update-settings",
    tag: WS_METHODS.claudeCodeUpdateSettings,
    concurrency: serialBy("claude-code-settings", () => []),
  }),
});

export const createReviewEnvironmentAtoms = (runtime: EnvironmentStateRuntime) => ({
  diffPreview: createEnvironmentRpcQueryAtomFamily(runtime, {
    label: "review-diff-preview",
    tag: WS_METHODS.reviewGetDiffPreview,
    staleTimeMs: 5_000,
  }),
  diffFileContents: createEnvironmentRpcCommand<
    {
      readonly cwd: string;
      readonly sourceKind: string;
      readonly baseRef: string | null;
      readonly headRef: string | null;
      readonly oldPath: string;
      readonly newPath: string;
      readonly changeType: string;
    },
    unknown
  >(runtime, {
    label: "review-diff-file-contents",
    tag: WS_METHODS.reviewGetDiffFileContents,
    concurrency: laneBy("singleFlight", "review-diff-file-contents", (input) => [
      input.cwd,
      input.sourceKind,
      input.baseRef,
      input.headRef,
      input.oldPath,
      input.newPath,
      input.changeType,
    ]),
  }),
});

export const createSourceControlEnvironmentAtoms = (runtime: EnvironmentStateRuntime) => ({
  discovery: createEnvironmentRpcQueryAtomFamily(runtime, { label: "source-control-discovery", tag: WS_METHODS.serverDiscoverSourceControl }),
  cloneRepository: createEnvironmentRpcCommand(runtime, {
    label: "source-control-clone",
    tag: WS_METHODS.sourceControlCloneRepository,
    concurrency: serialBy("source-control-clone", () => []),
  }),
});

export const createEditorEnvironmentAtoms = (runtime: EnvironmentStateRuntime) => ({
  openInEditor: createEnvironmentRpcCommand(runtime, { label: "open-in-editor", tag: WS_METHODS.shellOpenInEditor }),
});

// Thread search over several environments --------------------------------------------------------------------

export type ThreadSearchMatch = OrchestrationSearchThreadsResult["matches"][number] & { readonly environmentId: string };

export interface ThreadSearchResults {
  readonly matches: ReadonlyArray<ThreadSearchMatch>;
  readonly isLoading: boolean;
}

const NO_RESULTS: ThreadSearchResults = { matches: [], isLoading: false };

export const makeThreadSearchKey = (environmentIds: ReadonlyArray<string>, query: string): string =>
  JSON.stringify([[...environmentIds].sort((a, b) => a.localeCompare(b)), query]);

export const threadSearchMatchKey = (match: Pick<ThreadSearchMatch, "environmentId" | "threadId">): string =>
  JSON.stringify([match.environmentId, match.threadId]);

const decodeSearchKey = (key: string): { readonly environmentIds: ReadonlyArray<string>; readonly query: string } | null => {
  try {
    const parsed: unknown = JSON.parse(key);
    if (
      Array.isArray(parsed) &&
      parsed.length === 2 &&
      Array.isArray(parsed[0]) &&
      parsed[0].every((id) => typeof id === "string") &&
      typeof parsed[1] === "string"
    ) {
      return { environmentIds: parsed[0] as Array<string>, query: parsed[1] };
    }
  } catch {
    // An undecodable key has no results.
  }
  return null;
};

/**
 * Per search key, the matches of every environment that answered; loading while any of them waits. Failed and
 * disconnected environments contribute nothing, so the local title search remains the fallback.
 */
export const createThreadSearchResultsAtomFamily = (input: {
  readonly search: (target: EnvironmentTarget<{ readonly query: string }>) => Atom.Atom<Result.Result<OrchestrationSearchThreadsResult, unknown>>;
  readonly labelPrefix?: string;
}) =>
  Atom.family((key: string) =>
    Atom.readable((get): ThreadSearchResults => {
      const decoded = decodeSearchKey(key);
      if (!decoded) return NO_RESULTS;
      let isLoading = false;
      const matches: Array<ThreadSearchMatch> = [];
      for (const environmentId of decoded.environmentIds) {
        const result = get(input.search({ environmentId, input: { query: decoded.query } }));
        if (Result.isInitial(result) || result.waiting) isLoading = true;
        if (Result.isSuccess(result)) for (const match of result.value.matches) matches.push({ ...match, environmentId });
      }
      return { matches, isLoading };
    }).pipe(Atom.withLabel(`${input.labelPrefix ?? "thread-search-results"}:${key}`)),
  );
