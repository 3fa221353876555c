import { Rpc, RpcGroup } from "@effect/rpc";
import { Schema } from "effect";
import { lazyValue } from "./lazyValue.ts";
import {
  AssetAccessError,
  AssetCreateUrlInput,
  AssetCreateUrlResult,
} from "./assets.ts";
import {
  AuthAccessStreamError,
  AuthAccessStreamEvent,
  EnvironmentAuthorizationError,
} from "./auth.ts";
import {
  BackgroundPolicySnapshot,
  ClientActivityReportInput,
  HostPowerSnapshot,
} from "./backgroundPolicy.ts";
import {
  ClaudeCodeError,
  ClaudeCodeGetModelCatalogInput,
  ClaudeCodeGetSettingsInput,
  ClaudeCodeSettingsSnapshot,
  ClaudeCodeUpdateSettingsInput,
  ClaudeModelCatalogReport,
} from "./claudeCode.ts";
import {
  ExternalLauncherError,
  LaunchEditorInput,
} from "./editor.ts";
import {
  FilesystemBrowseError,
  FilesystemBrowseInput,
  FilesystemBrowseResult,
} from "./filesystem.ts";
import {
  GitActionProgressEvent,
  GitCommandError,
  GitManagerServiceError,
  GitPreparePullRequestThreadInput,
  GitPreparePullRequestThreadResult,
  GitPullRequestRefInput,
  GitResolvePullRequestResult,
  GitRunStackedActionInput,
} from "./git.ts";
import {
  KeybindingsConfigError,
} from "./keybindings.ts";
import {
  ClientOrchestrationCommand,
  DispatchResult,
  EmptyRecord,
  ORCHESTRATION_WS_METHODS,
  OrchestrationDispatchCommandError,
  OrchestrationGetAgentTranscriptError,
  OrchestrationGetAgentTranscriptInput,
  OrchestrationGetAgentTranscriptResult,
  OrchestrationGetFullThreadDiffError,
  OrchestrationGetFullThreadDiffInput,
  OrchestrationGetFullThreadDiffResult,
  OrchestrationGetSnapshotError,
  OrchestrationGetTurnDiffError,
  OrchestrationGetTurnDiffInput,
  OrchestrationGetTurnDiffResult,
  OrchestrationGetWorkflowScriptError,
  OrchestrationGetWorkflowScriptInput,
  OrchestrationGetWorkflowScriptResult,
  OrchestrationListMcpServersInput,
  OrchestrationListMcpServersResult,
  OrchestrationSearchThreadsError,
  OrchestrationSearchThreadsInput,
  OrchestrationSearchThreadsResult,
  OrchestrationShellSnapshot,
  OrchestrationShellStreamItem,
  OrchestrationSubscribeShellInput,
  OrchestrationSubscribeThreadInput,
  OrchestrationThreadStreamItem,
} from "./orchestration.ts";
import {
  DiscoveredLocalServerList,
  PreviewCloseInput,
  PreviewError,
  PreviewEvent,
  PreviewListInput,
  PreviewListResult,
  PreviewNavigateInput,
  PreviewOpenInput,
  PreviewRefreshInput,
  PreviewReportStatusInput,
  PreviewResizeInput,
  PreviewSessionSnapshot,
} from "./preview.ts";
import {
  PreviewAutomationError,
  PreviewAutomationHost,
  PreviewAutomationHostFocus,
  PreviewAutomationResponse,
  PreviewAutomationStreamEvent,
} from "./previewAutomation.ts";
import {
  ProjectListEntriesError,
  ProjectListEntriesInput,
  ProjectListEntriesResult,
  ProjectReadFileError,
  ProjectReadFileInput,
  ProjectReadFileResult,
  ProjectSearchContentsError,
  ProjectSearchContentsInput,
  ProjectSearchContentsResult,
  ProjectSearchEntriesError,
  ProjectSearchEntriesInput,
  ProjectSearchEntriesResult,
  ProjectWriteFileError,
  ProjectWriteFileInput,
  ProjectWriteFileResult,
} from "./project.ts";
import {
  StoredProviderSessionImportError,
  StoredProviderSessionImportInput,
  StoredProviderSessionImportResult,
  StoredProviderSessionListInput,
  StoredProviderSessionListResult,
} from "./providerSessionImport.ts";
import {
  QlixAccountIdInput,
  QlixAccountLoginBegin,
  QlixAccountLoginCompleteInput,
  QlixActivateAccountInput,
  QlixActiveSnapshot,
  QlixAutoswitchInput,
  QlixCodexLoginBegin,
  QlixCodexLoginInput,
  QlixCodexLoginPoll,
  QlixCodexLoginPollInput,
  QlixCodexPool,
  QlixHistoryInput,
  QlixHistorySnapshot,
  QlixLinkInput,
  QlixLinkStatus,
  QlixOAuthBegin,
  QlixOAuthPollInput,
  QlixOAuthPollResult,
  QlixPresencePrefs,
  QlixRenameAccountInput,
  QlixSnapshotLocalAccountInput,
  QlixStatuslineStatus,
  QlixThreadAccountsSnapshot,
  QlixUsageError,
  QlixUsageSnapshot,
  QlixUsageTokenInput,
  QlixUsageTokenResult,
} from "./qlix.ts";
import {
  ResourceTelemetryHistory,
  ResourceTelemetryHistoryInput,
  ResourceTelemetryRetryResult,
  ResourceTelemetrySnapshot,
} from "./resourceTelemetry.ts";
import {
  ReviewDiffFileContentsInput,
  ReviewDiffFileContentsResult,
  ReviewDiffPreviewError,
  ReviewDiffPreviewInput,
  ReviewDiffPreviewResult,
} from "./review.ts";
import {
  ServerConfig,
  ServerConfigStreamEvent,
  ServerLifecycleStreamEvent,
  ServerProcessDiagnosticsResult,
  ServerProcessResourceHistoryInput,
  ServerProcessResourceHistoryResult,
  ServerProviderUpdateError,
  ServerProviderUpdateInput,
  ServerProviderUpdatedPayload,
  ServerRefreshProvidersInput,
  ServerRemoveKeybindingInput,
  ServerRemoveKeybindingResult,
  ServerSelfUpdateError,
  ServerSelfUpdateInput,
  ServerSelfUpdateProgressEvent,
  ServerSelfUpdateResult,
  ServerSignalProcessInput,
  ServerSignalProcessResult,
  ServerTraceDiagnosticsResult,
  ServerUpsertKeybindingInput,
  ServerUpsertKeybindingResult,
} from "./serverConfig.ts";
import {
  ServerSettings,
  ServerSettingsError,
  ServerSettingsPatch,
} from "./settings.ts";
import {
  SourceControlCloneRepositoryInput,
  SourceControlCloneRepositoryResult,
  SourceControlDiscoveryResult,
  SourceControlPublishRepositoryInput,
  SourceControlPublishRepositoryResult,
  SourceControlRepositoryError,
  SourceControlRepositoryInfo,
  SourceControlRepositoryLookupInput,
} from "./sourceControl.ts";
import {
  TerminalAttachInput,
  TerminalAttachStreamEvent,
  TerminalClearInput,
  TerminalCloseInput,
  TerminalError,
  TerminalEvent,
  TerminalMetadataStreamEvent,
  TerminalOpenInput,
  TerminalResizeInput,
  TerminalRestartInput,
  TerminalSessionSnapshot,
  TerminalWriteInput,
} from "./terminal.ts";
import {
  VcsCreateRefInput,
  VcsCreateRefResult,
  VcsCreateWorktreeInput,
  VcsCreateWorktreeResult,
  VcsError,
  VcsInitInput,
  VcsListRefsInput,
  VcsListRefsResult,
  VcsPullInput,
  VcsPullResult,
  VcsRemoveWorktreeInput,
  VcsStatusInput,
  VcsStatusResult,
  VcsStatusStreamEvent,
  VcsSwitchRefInput,
  VcsSwitchRefResult,
} from "./vcs.ts";

export const ServerUpdateSettingsInput = lazyValue(() => Schema.Struct({ patch: ServerSettingsPatch }).annotations({
  identifier: "ServerUpdateSettingsInput",
}));
export type ServerUpdateSettingsInput = typeof ServerUpdateSettingsInput.Type;

/** Method names by key; the orchestration methods have their own table. */
export const WS_METHODS = {
  projectsListEntries: "projects.listEntries",
  projectsReadFile: "projects.readFile",
  projectsSearchContents: "projects.searchContents",
  projectsSearchEntries: "projects.searchEntries",
  projectsWriteFile: "projects.writeFile",
  shellOpenInEditor: "shell.openInEditor",
  filesystemBrowse: "filesystem.browse",
  assetsCreateUrl: "assets.createUrl",
  vcsPull: "vcs.pull",
  vcsRefreshStatus: "vcs.refreshStatus",
  vcsListRefs: "vcs.listRefs",
  vcsCreateWorktree: "vcs.createWorktree",
  vcsRemoveWorktree: "vcs.removeWorktree",
  vcsCreateRef: "vcs.createRef",
  vcsSwitchRef: "vcs.switchRef",
  vcsInit: "vcs.init",
  gitRunStackedAction: "git.runStackedAction",
  gitResolvePullRequest: "git.resolvePullRequest",
  gitPreparePullRequestThread: "git.preparePullRequestThread",
  sourceControlLookupRepository: "sourceControl.lookupRepository",
  sourceControlCloneRepository: "sourceControl.cloneRepository",
  sourceControlPublishRepository: "sourceControl.publishRepository",
  subscribeVcsStatus: "subscribeVcsStatus",
  reviewGetDiffPreview: "review.getDiffPreview",
  reviewGetDiffFileContents: "review.getDiffFileContents",
  terminalOpen: "terminal.open",
  terminalAttach: "terminal.attach",
  terminalWrite: "terminal.write",
  terminalResize: "terminal.resize",
  terminalClear: "terminal.clear",
  terminalRestart: "terminal.restart",
  terminalClose: "terminal.close",
  subscribeTerminalEvents: "subscribeTerminalEvents",
  subscribeTerminalMetadata: "subscribeTerminalMetadata",
  previewOpen: "preview.open",
  previewNavigate: "preview.navigate",
  previewResize: "preview.resize",
  previewRefresh: "preview.refresh",
  previewClose: "preview.close",
  previewList: "preview.list",
  previewReportStatus: "preview.reportStatus",
  previewAutomationConnect: "previewAutomation.connect",
  previewAutomationRespond: "previewAutomation.respond",
  previewAutomationFocusHost: "previewAutomation.focusHost",
  subscribePreviewEvents: "subscribePreviewEvents",
  subscribeDiscoveredLocalServers: "subscribeDiscoveredLocalServers",
  serverProbe: "server.probe",
  serverGetConfig: "server.getConfig",
  serverRefreshProviders: "server.refreshProviders",
  serverUpdateProvider: "server.updateProvider",
  providerSessionsListStored: "providerSessions.listStored",
  providerSessionsImportStored: "providerSessions.importStored",
  serverUpdateServer: "server.updateServer",
  serverUpdateServerWithProgress: "server.updateServerWithProgress",
  serverUpsertKeybinding: "server.upsertKeybinding",
  serverRemoveKeybinding: "server.removeKeybinding",
  serverGetSettings: "server.getSettings",
  serverUpdateSettings: "server.updateSettings",
  serverDiscoverSourceControl: "server.discoverSourceControl",
  serverGetTraceDiagnostics: "server.getTraceDiagnostics",
  serverGetProcessDiagnostics: "server.getProcessDiagnostics",
  serverGetProcessResourceHistory: "server.getProcessResourceHistory",
  serverGetResourceTelemetryHistory: "server.getResourceTelemetryHistory",
  serverRetryResourceTelemetry: "server.retryResourceTelemetry",
  serverSignalProcess: "server.signalProcess",
  serverReportClientActivity: "server.reportClientActivity",
  serverReportHostPowerState: "server.reportHostPowerState",
  serverGetBackgroundPolicy: "server.getBackgroundPolicy",
  subscribeServerConfig: "subscribeServerConfig",
  subscribeServerLifecycle: "subscribeServerLifecycle",
  subscribeAuthAccess: "subscribeAuthAccess",
  subscribeBackgroundPolicy: "subscribeBackgroundPolicy",
  subscribeResourceTelemetry: "subscribeResourceTelemetry",
  qlixGetUsage: "qlix.getUsage",
  qlixGetActive: "qlix.getActive",
  qlixActivateAccount: "qlix.activateAccount",
  qlixGetLink: "qlix.getLink",
  qlixLink: "qlix.link",
  qlixUnlink: "qlix.unlink",
  qlixRenameAccount: "qlix.renameAccount",
  qlixRemoveAccount: "qlix.removeAccount",
  qlixSetAutoswitch: "qlix.setAutoswitch",
  qlixGetUsageToken: "qlix.getUsageToken",
  qlixBeginAccountLogin: "qlix.beginAccountLogin",
  qlixCompleteAccountLogin: "qlix.completeAccountLogin",
  qlixSnapshotLocalAccount: "qlix.snapshotLocalAccount",
  qlixBeginOAuth: "qlix.beginOAuth",
  qlixPollOAuth: "qlix.pollOAuth",
  qlixGetThreadAccounts: "qlix.getThreadAccounts",
  qlixGetHistory: "qlix.getHistory",
  qlixGetPresencePrefs: "qlix.getPresencePrefs",
  qlixSetPresencePrefs: "qlix.setPresencePrefs",
  qlixGetStatusline: "qlix.getStatusline",
  qlixInstallStatusline: "qlix.installStatusline",
  qlixRemoveStatusline: "qlix.removeStatusline",
  qlixGetCodexPool: "qlix.getCodexPool",
  qlixActivateCodexAccount: "qlix.activateCodexAccount",
  qlixRenameCodexAccount: "qlix.renameCodexAccount",
  qlixRemoveCodexAccount: "qlix.removeCodexAccount",
  qlixSetCodexAutoswitch: "qlix.setCodexAutoswitch",
  qlixImportCodexLogin: "qlix.importCodexLogin",
  qlixBeginCodexLogin: "qlix.beginCodexLogin",
  qlixPollCodexLogin: "qlix.pollCodexLogin",
  claudeCodeGetSettings: "claudeCode.getSettings",
  claudeCodeUpdateSettings: "claudeCode.updateSettings",
  claudeCodeGetModelCatalog: "claudeCode.getModelCatalog",
  // Names only: no server serves them, and a call fails as an unknown method.
  projectsList: "projects.list",
  projectsAdd: "projects.add",
  projectsRemove: "projects.remove",
} as const;
export type WsMethod = (typeof WS_METHODS)[keyof typeof WS_METHODS];

/** Methods that only the interface's socket framing serves. */
export const INTERFACE_FRAMING_ONLY_WS_METHODS: ReadonlyArray<string> = [
  WS_METHODS.serverGetSettings,
  WS_METHODS.serverReportClientActivity,
  WS_METHODS.serverReportHostPowerState,
  WS_METHODS.subscribeVcsStatus,
  WS_METHODS.subscribeServerConfig,
  WS_METHODS.subscribeAuthAccess,
];

// Each method's definition (and the schemas it names) is made the first time that method is used: making all of
// them held up the interface's start longer than the socket's first answers take to arrive.
const methodsByTag = new Map<string, Rpc.AnyWithProps>();
const method = <const Tag extends string, R extends Rpc.AnyWithProps>(tag: Tag, make: (tag: Tag) => R): R => {
  const rpc = lazyValue(() => make(tag));
  methodsByTag.set(tag, rpc);
  return rpc;
};

/** The definition of one socket method, made on first use; `undefined` for a method the socket does not have. */
export const wsRpcMethod = (tag: string): Rpc.AnyWithProps | undefined => methodsByTag.get(tag);

// Every method may also fail because the caller's session lacks the scope it needs.

export const WsOrchestrationDispatchCommandRpc = method(ORCHESTRATION_WS_METHODS.dispatchCommand, (tag) =>
  Rpc.make(tag, {
    payload: ClientOrchestrationCommand,
    success: DispatchResult,
    error: Schema.Union(OrchestrationDispatchCommandError, EnvironmentAuthorizationError),
  }),
);
export const WsOrchestrationGetWorkflowScriptRpc = method(ORCHESTRATION_WS_METHODS.getWorkflowScript, (tag) =>
  Rpc.make(tag, {
    payload: OrchestrationGetWorkflowScriptInput,
    success: OrchestrationGetWorkflowScriptResult,
    error: Schema.Union(OrchestrationGetWorkflowScriptError, EnvironmentAuthorizationError),
  }),
);
export const WsOrchestrationGetAgentTranscriptRpc = method(ORCHESTRATION_WS_METHODS.getAgentTranscript, (tag) =>
  Rpc.make(tag, {
    payload: OrchestrationGetAgentTranscriptInput,
    success: OrchestrationGetAgentTranscriptResult,
    error: Schema.Union(OrchestrationGetAgentTranscriptError, EnvironmentAuthorizationError),
  }),
);
export const WsOrchestrationListMcpServersRpc = method(ORCHESTRATION_WS_METHODS.listMcpServers, (tag) =>
  Rpc.make(tag, {
    payload: OrchestrationListMcpServersInput,
    success: OrchestrationListMcpServersResult,
    error: Schema.Union(OrchestrationGetAgentTranscriptError, EnvironmentAuthorizationError),
  }),
);
export const WsOrchestrationGetTurnDiffRpc = method(ORCHESTRATION_WS_METHODS.getTurnDiff, (tag) =>
  Rpc.make(tag, {
    payload: OrchestrationGetTurnDiffInput,
    success: OrchestrationGetTurnDiffResult,
    error: Schema.Union(OrchestrationGetTurnDiffError, EnvironmentAuthorizationError),
  }),
);
export const WsOrchestrationGetFullThreadDiffRpc = method(ORCHESTRATION_WS_METHODS.getFullThreadDiff, (tag) =>
  Rpc.make(tag, {
    payload: OrchestrationGetFullThreadDiffInput,
    success: OrchestrationGetFullThreadDiffResult,
    error: Schema.Union(OrchestrationGetFullThreadDiffError, EnvironmentAuthorizationError),
  }),
);
export const WsOrchestrationSearchThreadsRpc = method(ORCHESTRATION_WS_METHODS.searchThreads, (tag) =>
  Rpc.make(tag, {
    payload: OrchestrationSearchThreadsInput,
    success: OrchestrationSearchThreadsResult,
    error: Schema.Union(OrchestrationSearchThreadsError, EnvironmentAuthorizationError),
  }),
);
export const WsOrchestrationGetArchivedShellSnapshotRpc = method(ORCHESTRATION_WS_METHODS.getArchivedShellSnapshot, (tag) =>
  Rpc.make(tag, {
    payload: EmptyRecord,
    success: OrchestrationShellSnapshot,
    error: Schema.Union(OrchestrationGetSnapshotError, EnvironmentAuthorizationError),
  }),
);
export const WsOrchestrationSubscribeShellRpc = method(ORCHESTRATION_WS_METHODS.subscribeShell, (tag) =>
  Rpc.make(tag, {
    payload: OrchestrationSubscribeShellInput,
    success: OrchestrationShellStreamItem,
    error: Schema.Union(OrchestrationGetSnapshotError, EnvironmentAuthorizationError),
    stream: true,
  }),
);
export const WsOrchestrationSubscribeThreadRpc = method(ORCHESTRATION_WS_METHODS.subscribeThread, (tag) =>
  Rpc.make(tag, {
    payload: OrchestrationSubscribeThreadInput,
    success: OrchestrationThreadStreamItem,
    error: Schema.Union(OrchestrationGetSnapshotError, EnvironmentAuthorizationError),
    stream: true,
  }),
);
export const WsProjectsListEntriesRpc = method(WS_METHODS.projectsListEntries, (tag) =>
  Rpc.make(tag, {
    payload: ProjectListEntriesInput,
    success: ProjectListEntriesResult,
    error: Schema.Union(ProjectListEntriesError, EnvironmentAuthorizationError),
  }),
);
export const WsProjectsReadFileRpc = method(WS_METHODS.projectsReadFile, (tag) =>
  Rpc.make(tag, {
    payload: ProjectReadFileInput,
    success: ProjectReadFileResult,
    error: Schema.Union(ProjectReadFileError, EnvironmentAuthorizationError),
  }),
);
export const WsProjectsSearchContentsRpc = method(WS_METHODS.projectsSearchContents, (tag) =>
  Rpc.make(tag, {
    payload: ProjectSearchContentsInput,
    success: ProjectSearchContentsResult,
    error: Schema.Union(ProjectSearchContentsError, EnvironmentAuthorizationError),
  }),
);
export const WsProjectsSearchEntriesRpc = method(WS_METHODS.projectsSearchEntries, (tag) =>
  Rpc.make(tag, {
    payload: ProjectSearchEntriesInput,
    success: ProjectSearchEntriesResult,
    error: Schema.Union(ProjectSearchEntriesError, EnvironmentAuthorizationError),
  }),
);
export const WsProjectsWriteFileRpc = method(WS_METHODS.projectsWriteFile, (tag) =>
  Rpc.make(tag, {
    payload: ProjectWriteFileInput,
    success: ProjectWriteFileResult,
    error: Schema.Union(ProjectWriteFileError, EnvironmentAuthorizationError),
  }),
);
export const WsShellOpenInEditorRpc = method(WS_METHODS.shellOpenInEditor, (tag) =>
  Rpc.make(tag, {
    payload: LaunchEditorInput,
    error: Schema.Union(ExternalLauncherError, EnvironmentAuthorizationError),
  }),
);
export const WsFilesystemBrowseRpc = method(WS_METHODS.filesystemBrowse, (tag) =>
  Rpc.make(tag, {
    payload: FilesystemBrowseInput,
    success: FilesystemBrowseResult,
    error: Schema.Union(FilesystemBrowseError, EnvironmentAuthorizationError),
  }),
);
export const WsAssetsCreateUrlRpc = method(WS_METHODS.assetsCreateUrl, (tag) =>
  Rpc.make(tag, {
    payload: AssetCreateUrlInput,
    success: AssetCreateUrlResult,
    error: Schema.Union(AssetAccessError, EnvironmentAuthorizationError),
  }),
);
export const WsVcsPullRpc = method(WS_METHODS.vcsPull, (tag) =>
  Rpc.make(tag, {
    payload: VcsPullInput,
    success: VcsPullResult,
    error: Schema.Union(GitCommandError, EnvironmentAuthorizationError),
  }),
);
export const WsVcsRefreshStatusRpc = method(WS_METHODS.vcsRefreshStatus, (tag) =>
  Rpc.make(tag, {
    payload: VcsStatusInput,
    success: VcsStatusResult,
    error: Schema.Union(GitManagerServiceError, EnvironmentAuthorizationError),
  }),
);
export const WsVcsListRefsRpc = method(WS_METHODS.vcsListRefs, (tag) =>
  Rpc.make(tag, {
    payload: VcsListRefsInput,
    success: VcsListRefsResult,
    error: Schema.Union(GitCommandError, EnvironmentAuthorizationError),
  }),
);
export const WsVcsCreateWorktreeRpc = method(WS_METHODS.vcsCreateWorktree, (tag) =>
  Rpc.make(tag, {
    payload: VcsCreateWorktreeInput,
    success: VcsCreateWorktreeResult,
    error: Schema.Union(GitCommandError, EnvironmentAuthorizationError),
  }),
);
export const WsVcsRemoveWorktreeRpc = method(WS_METHODS.vcsRemoveWorktree, (tag) =>
  Rpc.make(tag, {
    payload: VcsRemoveWorktreeInput,
    error: Schema.Union(GitCommandError, EnvironmentAuthorizationError),
  }),
);
export const WsVcsCreateRefRpc = method(WS_METHODS.vcsCreateRef, (tag) =>
  Rpc.make(tag, {
    payload: VcsCreateRefInput,
    success: VcsCreateRefResult,
    error: Schema.Union(GitCommandError, EnvironmentAuthorizationError),
  }),
);
export const WsVcsSwitchRefRpc = method(WS_METHODS.vcsSwitchRef, (tag) =>
  Rpc.make(tag, {
    payload: VcsSwitchRefInput,
    success: VcsSwitchRefResult,
    error: Schema.Union(GitCommandError, EnvironmentAuthorizationError),
  }),
);
export const WsVcsInitRpc = method(WS_METHODS.vcsInit, (tag) =>
  Rpc.make(tag, {
    payload: VcsInitInput,
    error: Schema.Union(VcsError, EnvironmentAuthorizationError),
  }),
);
export const WsGitRunStackedActionRpc = method(WS_METHODS.gitRunStackedAction, (tag) =>
  Rpc.make(tag, {
    payload: GitRunStackedActionInput,
    success: GitActionProgressEvent,
    error: Schema.Union(GitManagerServiceError, EnvironmentAuthorizationError),
    stream: true,
  }),
);
export const WsGitResolvePullRequestRpc = method(WS_METHODS.gitResolvePullRequest, (tag) =>
  Rpc.make(tag, {
    payload: GitPullRequestRefInput,
    success: GitResolvePullRequestResult,
    error: Schema.Union(GitManagerServiceError, EnvironmentAuthorizationError),
  }),
);
export const WsGitPreparePullRequestThreadRpc = method(WS_METHODS.gitPreparePullRequestThread, (tag) =>
  Rpc.make(tag, {
    payload: GitPreparePullRequestThreadInput,
    success: GitPreparePullRequestThreadResult,
    error: Schema.Union(GitManagerServiceError, EnvironmentAuthorizationError),
  }),
);
export const WsSourceControlLookupRepositoryRpc = method(WS_METHODS.sourceControlLookupRepository, (tag) =>
  Rpc.make(tag, {
    payload: SourceControlRepositoryLookupInput,
    success: SourceControlRepositoryInfo,
    error: Schema.Union(SourceControlRepositoryError, EnvironmentAuthorizationError),
  }),
);
export const WsSourceControlCloneRepositoryRpc = method(WS_METHODS.sourceControlCloneRepository, (tag) =>
  Rpc.make(tag, {
    payload: SourceControlCloneRepositoryInput,
    success: SourceControlCloneRepositoryResult,
    error: Schema.Union(SourceControlRepositoryError, EnvironmentAuthorizationError),
  }),
);
export const WsSourceControlPublishRepositoryRpc = method(WS_METHODS.sourceControlPublishRepository, (tag) =>
  Rpc.make(tag, {
    payload: SourceControlPublishRepositoryInput,
    success: SourceControlPublishRepositoryResult,
    error: Schema.Union(SourceControlRepositoryError, EnvironmentAuthorizationError),
  }),
);
export const WsSubscribeVcsStatusRpc = method(WS_METHODS.subscribeVcsStatus, (tag) =>
  Rpc.make(tag, {
    payload: VcsStatusInput,
    success: VcsStatusStreamEvent,
    error: Schema.Union(GitManagerServiceError, EnvironmentAuthorizationError),
    stream: true,
  }),
);
export const WsReviewGetDiffPreviewRpc = method(WS_METHODS.reviewGetDiffPreview, (tag) =>
  Rpc.make(tag, {
    payload: ReviewDiffPreviewInput,
    success: ReviewDiffPreviewResult,
    error: Schema.Union(ReviewDiffPreviewError, EnvironmentAuthorizationError),
  }),
);
export const WsReviewGetDiffFileContentsRpc = method(WS_METHODS.reviewGetDiffFileContents, (tag) =>
  Rpc.make(tag, {
    payload: ReviewDiffFileContentsInput,
    success: ReviewDiffFileContentsResult,
    error: Schema.Union(ReviewDiffPreviewError, EnvironmentAuthorizationError),
  }),
);
export const WsTerminalOpenRpc = method(WS_METHODS.terminalOpen, (tag) =>
  Rpc.make(tag, {
    payload: TerminalOpenInput,
    success: TerminalSessionSnapshot,
    error: Schema.Union(TerminalError, EnvironmentAuthorizationError),
  }),
);
export const WsTerminalAttachRpc = method(WS_METHODS.terminalAttach, (tag) =>
  Rpc.make(tag, {
    payload: TerminalAttachInput,
    success: TerminalAttachStreamEvent,
    error: Schema.Union(TerminalError, EnvironmentAuthorizationError),
    stream: true,
  }),
);
export const WsTerminalWriteRpc = method(WS_METHODS.terminalWrite, (tag) =>
  Rpc.make(tag, {
    payload: TerminalWriteInput,
    error: Schema.Union(TerminalError, EnvironmentAuthorizationError),
  }),
);
export const WsTerminalResizeRpc = method(WS_METHODS.terminalResize, (tag) =>
  Rpc.make(tag, {
    payload: TerminalResizeInput,
    error: Schema.Union(TerminalError, EnvironmentAuthorizationError),
  }),
);
export const WsTerminalClearRpc = method(WS_METHODS.terminalClear, (tag) =>
  Rpc.make(tag, {
    payload: TerminalClearInput,
    error: Schema.Union(TerminalError, EnvironmentAuthorizationError),
  }),
);
export const WsTerminalRestartRpc = method(WS_METHODS.terminalRestart, (tag) =>
  Rpc.make(tag, {
    payload: TerminalRestartInput,
    success: TerminalSessionSnapshot,
    error: Schema.Union(TerminalError, EnvironmentAuthorizationError),
  }),
);
export const WsTerminalCloseRpc = method(WS_METHODS.terminalClose, (tag) =>
  Rpc.make(tag, {
    payload: TerminalCloseInput,
    error: Schema.Union(TerminalError, EnvironmentAuthorizationError),
  }),
);
export const WsSubscribeTerminalEventsRpc = method(WS_METHODS.subscribeTerminalEvents, (tag) =>
  Rpc.make(tag, {
    payload: EmptyRecord,
    success: TerminalEvent,
    error: EnvironmentAuthorizationError,
    stream: true,
  }),
);
export const WsSubscribeTerminalMetadataRpc = method(WS_METHODS.subscribeTerminalMetadata, (tag) =>
  Rpc.make(tag, {
    payload: EmptyRecord,
    success: TerminalMetadataStreamEvent,
    error: EnvironmentAuthorizationError,
    stream: true,
  }),
);
export const WsPreviewOpenRpc = method(WS_METHODS.previewOpen, (tag) =>
  Rpc.make(tag, {
    payload: PreviewOpenInput,
    success: PreviewSessionSnapshot,
    error: Schema.Union(PreviewError, EnvironmentAuthorizationError),
  }),
);
export const WsPreviewNavigateRpc = method(WS_METHODS.previewNavigate, (tag) =>
  Rpc.make(tag, {
    payload: PreviewNavigateInput,
    success: PreviewSessionSnapshot,
    error: Schema.Union(PreviewError, EnvironmentAuthorizationError),
  }),
);
export const WsPreviewResizeRpc = method(WS_METHODS.previewResize, (tag) =>
  Rpc.make(tag, {
    payload: PreviewResizeInput,
    success: PreviewSessionSnapshot,
    error: Schema.Union(PreviewError, EnvironmentAuthorizationError),
  }),
);
export const WsPreviewRefreshRpc = method(WS_METHODS.previewRefresh, (tag) =>
  Rpc.make(tag, {
    payload: PreviewRefreshInput,
    error: Schema.Union(PreviewError, EnvironmentAuthorizationError),
  }),
);
export const WsPreviewCloseRpc = method(WS_METHODS.previewClose, (tag) =>
  Rpc.make(tag, {
    payload: PreviewCloseInput,
    error: Schema.Union(PreviewError, EnvironmentAuthorizationError),
  }),
);
export const WsPreviewListRpc = method(WS_METHODS.previewList, (tag) =>
  Rpc.make(tag, {
    payload: PreviewListInput,
    success: PreviewListResult,
    error: EnvironmentAuthorizationError,
  }),
);
export const WsPreviewReportStatusRpc = method(WS_METHODS.previewReportStatus, (tag) =>
  Rpc.make(tag, {
    payload: PreviewReportStatusInput,
    error: Schema.Union(PreviewError, EnvironmentAuthorizationError),
  }),
);
export const WsPreviewAutomationConnectRpc = method(WS_METHODS.previewAutomationConnect, (tag) =>
  Rpc.make(tag, {
    payload: PreviewAutomationHost,
    success: PreviewAutomationStreamEvent,
    error: Schema.Union(PreviewAutomationError, EnvironmentAuthorizationError),
    stream: true,
  }),
);
export const WsPreviewAutomationRespondRpc = method(WS_METHODS.previewAutomationRespond, (tag) =>
  Rpc.make(tag, {
    payload: PreviewAutomationResponse,
    error: Schema.Union(PreviewAutomationError, EnvironmentAuthorizationError),
  }),
);
export const WsPreviewAutomationFocusHostRpc = method(WS_METHODS.previewAutomationFocusHost, (tag) =>
  Rpc.make(tag, {
    payload: PreviewAutomationHostFocus,
    error: EnvironmentAuthorizationError,
  }),
);
export const WsSubscribePreviewEventsRpc = method(WS_METHODS.subscribePreviewEvents, (tag) =>
  Rpc.make(tag, {
    payload: EmptyRecord,
    success: PreviewEvent,
    error: EnvironmentAuthorizationError,
    stream: true,
  }),
);
export const WsSubscribeDiscoveredLocalServersRpc = method(WS_METHODS.subscribeDiscoveredLocalServers, (tag) =>
  Rpc.make(tag, {
    payload: EmptyRecord,
    success: DiscoveredLocalServerList,
    error: EnvironmentAuthorizationError,
    stream: true,
  }),
);
export const WsServerProbeRpc = method(WS_METHODS.serverProbe, (tag) =>
  Rpc.make(tag, {
    payload: EmptyRecord,
    success: EmptyRecord,
    error: EnvironmentAuthorizationError,
  }),
);
export const WsServerGetConfigRpc = method(WS_METHODS.serverGetConfig, (tag) =>
  Rpc.make(tag, {
    payload: EmptyRecord,
    success: ServerConfig,
    error: Schema.Union(KeybindingsConfigError, ServerSettingsError, EnvironmentAuthorizationError),
  }),
);
export const WsServerRefreshProvidersRpc = method(WS_METHODS.serverRefreshProviders, (tag) =>
  Rpc.make(tag, {
    payload: ServerRefreshProvidersInput,
    success: ServerProviderUpdatedPayload,
    error: EnvironmentAuthorizationError,
  }),
);
export const WsServerUpdateProviderRpc = method(WS_METHODS.serverUpdateProvider, (tag) =>
  Rpc.make(tag, {
    payload: ServerProviderUpdateInput,
    success: ServerProviderUpdatedPayload,
    error: Schema.Union(ServerProviderUpdateError, EnvironmentAuthorizationError),
  }),
);
export const WsProviderSessionsListStoredRpc = method(WS_METHODS.providerSessionsListStored, (tag) =>
  Rpc.make(tag, {
    payload: StoredProviderSessionListInput,
    success: StoredProviderSessionListResult,
    error: Schema.Union(StoredProviderSessionImportError, EnvironmentAuthorizationError),
  }),
);
export const WsProviderSessionsImportStoredRpc = method(WS_METHODS.providerSessionsImportStored, (tag) =>
  Rpc.make(tag, {
    payload: StoredProviderSessionImportInput,
    success: StoredProviderSessionImportResult,
    error: Schema.Union(StoredProviderSessionImportError, EnvironmentAuthorizationError),
  }),
);
export const WsServerUpdateServerRpc = method(WS_METHODS.serverUpdateServer, (tag) =>
  Rpc.make(tag, {
    payload: ServerSelfUpdateInput,
    success: ServerSelfUpdateResult,
    error: Schema.Union(ServerSelfUpdateError, EnvironmentAuthorizationError),
  }),
);
export const WsServerUpdateServerWithProgressRpc = method(WS_METHODS.serverUpdateServerWithProgress, (tag) =>
  Rpc.make(tag, {
    payload: ServerSelfUpdateInput,
    success: ServerSelfUpdateProgressEvent,
    error: Schema.Union(ServerSelfUpdateError, EnvironmentAuthorizationError),
    stream: true,
  }),
);
export const WsServerUpsertKeybindingRpc = method(WS_METHODS.serverUpsertKeybinding, (tag) =>
  Rpc.make(tag, {
    payload: ServerUpsertKeybindingInput,
    success: ServerUpsertKeybindingResult,
    error: Schema.Union(KeybindingsConfigError, EnvironmentAuthorizationError),
  }),
);
export const WsServerRemoveKeybindingRpc = method(WS_METHODS.serverRemoveKeybinding, (tag) =>
  Rpc.make(tag, {
    payload: ServerRemoveKeybindingInput,
    success: ServerRemoveKeybindingResult,
    error: Schema.Union(KeybindingsConfigError, EnvironmentAuthorizationError),
  }),
);
export const WsServerGetSettingsRpc = method(WS_METHODS.serverGetSettings, (tag) =>
  Rpc.make(tag, {
    payload: EmptyRecord,
    success: ServerSettings,
    error: Schema.Union(ServerSettingsError, EnvironmentAuthorizationError),
  }),
);
export const WsServerUpdateSettingsRpc = method(WS_METHODS.serverUpdateSettings, (tag) =>
  Rpc.make(tag, {
    payload: ServerUpdateSettingsInput,
    success: ServerSettings,
    error: Schema.Union(ServerSettingsError, EnvironmentAuthorizationError),
  }),
);
export const WsServerDiscoverSourceControlRpc = method(WS_METHODS.serverDiscoverSourceControl, (tag) =>
  Rpc.make(tag, {
    payload: EmptyRecord,
    success: SourceControlDiscoveryResult,
    error: EnvironmentAuthorizationError,
  }),
);
export const WsServerGetTraceDiagnosticsRpc = method(WS_METHODS.serverGetTraceDiagnostics, (tag) =>
  Rpc.make(tag, {
    payload: EmptyRecord,
    success: ServerTraceDiagnosticsResult,
    error: EnvironmentAuthorizationError,
  }),
);
export const WsServerGetProcessDiagnosticsRpc = method(WS_METHODS.serverGetProcessDiagnostics, (tag) =>
  Rpc.make(tag, {
    payload: EmptyRecord,
    success: ServerProcessDiagnosticsResult,
    error: EnvironmentAuthorizationError,
  }),
);
export const WsServerGetProcessResourceHistoryRpc = method(WS_METHODS.serverGetProcessResourceHistory, (tag) =>
  Rpc.make(tag, {
    payload: ServerProcessResourceHistoryInput,
    success: ServerProcessResourceHistoryResult,
    error: EnvironmentAuthorizationError,
  }),
);
export const WsServerGetResourceTelemetryHistoryRpc = method(WS_METHODS.serverGetResourceTelemetryHistory, (tag) =>
  Rpc.make(tag, {
    payload: ResourceTelemetryHistoryInput,
    success: ResourceTelemetryHistory,
    error: EnvironmentAuthorizationError,
  }),
);
export const WsServerRetryResourceTelemetryRpc = method(WS_METHODS.serverRetryResourceTelemetry, (tag) =>
  Rpc.make(tag, {
    payload: EmptyRecord,
    success: ResourceTelemetryRetryResult,
    error: EnvironmentAuthorizationError,
  }),
);
export const WsServerSignalProcessRpc = method(WS_METHODS.serverSignalProcess, (tag) =>
  Rpc.make(tag, {
    payload: ServerSignalProcessInput,
    success: ServerSignalProcessResult,
    error: EnvironmentAuthorizationError,
  }),
);
export const WsServerReportClientActivityRpc = method(WS_METHODS.serverReportClientActivity, (tag) =>
  Rpc.make(tag, {
    payload: ClientActivityReportInput,
    error: EnvironmentAuthorizationError,
  }),
);
export const WsServerReportHostPowerStateRpc = method(WS_METHODS.serverReportHostPowerState, (tag) =>
  Rpc.make(tag, {
    payload: HostPowerSnapshot,
    error: EnvironmentAuthorizationError,
  }),
);
export const WsServerGetBackgroundPolicyRpc = method(WS_METHODS.serverGetBackgroundPolicy, (tag) =>
  Rpc.make(tag, {
    payload: EmptyRecord,
    success: BackgroundPolicySnapshot,
    error: EnvironmentAuthorizationError,
  }),
);
export const WsSubscribeServerConfigRpc = method(WS_METHODS.subscribeServerConfig, (tag) =>
  Rpc.make(tag, {
    payload: EmptyRecord,
    success: ServerConfigStreamEvent,
    error: Schema.Union(KeybindingsConfigError, ServerSettingsError, EnvironmentAuthorizationError),
    stream: true,
  }),
);
export const WsSubscribeServerLifecycleRpc = method(WS_METHODS.subscribeServerLifecycle, (tag) =>
  Rpc.make(tag, {
    payload: EmptyRecord,
    success: ServerLifecycleStreamEvent,
    error: EnvironmentAuthorizationError,
    stream: true,
  }),
);
export const WsSubscribeAuthAccessRpc = method(WS_METHODS.subscribeAuthAccess, (tag) =>
  Rpc.make(tag, {
    payload: EmptyRecord,
    success: AuthAccessStreamEvent,
    error: Schema.Union(AuthAccessStreamError, EnvironmentAuthorizationError),
    stream: true,
  }),
);
export const WsSubscribeBackgroundPolicyRpc = method(WS_METHODS.subscribeBackgroundPolicy, (tag) =>
  Rpc.make(tag, {
    payload: EmptyRecord,
    success: BackgroundPolicySnapshot,
    error: EnvironmentAuthorizationError,
    stream: true,
  }),
);
export const WsSubscribeResourceTelemetryRpc = method(WS_METHODS.subscribeResourceTelemetry, (tag) =>
  Rpc.make(tag, {
    payload: EmptyRecord,
    success: ResourceTelemetrySnapshot,
    error: EnvironmentAuthorizationError,
    stream: true,
  }),
);
export const WsQlixGetUsageRpc = method(WS_METHODS.qlixGetUsage, (tag) =>
  Rpc.make(tag, {
    payload: EmptyRecord,
    success: QlixUsageSnapshot,
    error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
  }),
);
export const WsQlixGetActiveRpc = method(WS_METHODS.qlixGetActive, (tag) =>
  Rpc.make(tag, {
    payload: EmptyRecord,
    success: QlixActiveSnapshot,
    error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
  }),
);
export const WsQlixActivateAccountRpc = method(WS_METHODS.qlixActivateAccount, (tag) =>
  Rpc.make(tag, {
    payload: QlixActivateAccountInput,
    success: QlixUsageSnapshot,
    error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
  }),
);
export const WsQlixGetLinkRpc = method(WS_METHODS.qlixGetLink, (tag) =>
  Rpc.make(tag, {
    payload: EmptyRecord,
    success: QlixLinkStatus,
    error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
  }),
);
export const WsQlixLinkRpc = method(WS_METHODS.qlixLink, (tag) =>
  Rpc.make(tag, {
    payload: QlixLinkInput,
    success: QlixLinkStatus,
    error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
  }),
);
export const WsQlixUnlinkRpc = method(WS_METHODS.qlixUnlink, (tag) =>
  Rpc.make(tag, {
    payload: EmptyRecord,
    success: QlixLinkStatus,
    error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
  }),
);
export const WsQlixRenameAccountRpc = method(WS_METHODS.qlixRenameAccount, (tag) =>
  Rpc.make(tag, {
    payload: QlixRenameAccountInput,
    success: QlixUsageSnapshot,
    error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
  }),
);
export const WsQlixRemoveAccountRpc = method(WS_METHODS.qlixRemoveAccount, (tag) =>
  Rpc.make(tag, {
    payload: QlixAccountIdInput,
    success: QlixUsageSnapshot,
    error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
  }),
);
export const WsQlixSetAutoswitchRpc = method(WS_METHODS.qlixSetAutoswitch, (tag) =>
  Rpc.make(tag, {
    payload: QlixAutoswitchInput,
    success: QlixUsageSnapshot,
    error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
  }),
);
export const WsQlixGetUsageTokenRpc = method(WS_METHODS.qlixGetUsageToken, (tag) =>
  Rpc.make(tag, {
    payload: QlixUsageTokenInput,
    success: QlixUsageTokenResult,
    error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
  }),
);
export const WsQlixBeginAccountLoginRpc = method(WS_METHODS.qlixBeginAccountLogin, (tag) =>
  Rpc.make(tag, {
    payload: EmptyRecord,
    success: QlixAccountLoginBegin,
    error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
  }),
);
export const WsQlixCompleteAccountLoginRpc = method(WS_METHODS.qlixCompleteAccountLogin, (tag) =>
  Rpc.make(tag, {
    payload: QlixAccountLoginCompleteInput,
    success: QlixUsageSnapshot,
    error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
  }),
);
export const WsQlixSnapshotLocalAccountRpc = method(WS_METHODS.qlixSnapshotLocalAccount, (tag) =>
  Rpc.make(tag, {
    payload: QlixSnapshotLocalAccountInput,
    success: QlixUsageSnapshot,
    error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
  }),
);
export const WsQlixBeginOAuthRpc = method(WS_METHODS.qlixBeginOAuth, (tag) =>
  Rpc.make(tag, {
    payload: EmptyRecord,
    success: QlixOAuthBegin,
    error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
  }),
);
export const WsQlixPollOAuthRpc = method(WS_METHODS.qlixPollOAuth, (tag) =>
  Rpc.make(tag, {
    payload: QlixOAuthPollInput,
    success: QlixOAuthPollResult,
    error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
  }),
);
export const WsQlixGetThreadAccountsRpc = method(WS_METHODS.qlixGetThreadAccounts, (tag) =>
  Rpc.make(tag, {
    payload: EmptyRecord,
    success: QlixThreadAccountsSnapshot,
    error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
  }),
);
export const WsQlixGetHistoryRpc = method(WS_METHODS.qlixGetHistory, (tag) =>
  Rpc.make(tag, {
    payload: QlixHistoryInput,
    success: QlixHistorySnapshot,
    error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
  }),
);
export const WsQlixGetPresencePrefsRpc = method(WS_METHODS.qlixGetPresencePrefs, (tag) =>
  Rpc.make(tag, {
    payload: EmptyRecord,
    success: QlixPresencePrefs,
    error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
  }),
);
export const WsQlixSetPresencePrefsRpc = method(WS_METHODS.qlixSetPresencePrefs, (tag) =>
  Rpc.make(tag, {
    payload: QlixPresencePrefs,
    success: QlixPresencePrefs,
    error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
  }),
);
export const WsQlixGetStatuslineRpc = method(WS_METHODS.qlixGetStatusline, (tag) =>
  Rpc.make(tag, {
    payload: EmptyRecord,
    success: QlixStatuslineStatus,
    error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
  }),
);
export const WsQlixInstallStatuslineRpc = method(WS_METHODS.qlixInstallStatusline, (tag) =>
  Rpc.make(tag, {
    payload: EmptyRecord,
    success: QlixStatuslineStatus,
    error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
  }),
);
export const WsQlixRemoveStatuslineRpc = method(WS_METHODS.qlixRemoveStatusline, (tag) =>
  Rpc.make(tag, {
    payload: EmptyRecord,
    success: QlixStatuslineStatus,
    error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
  }),
);
export const WsQlixGetCodexPoolRpc = method(WS_METHODS.qlixGetCodexPool, (tag) =>
  Rpc.make(tag, {
    payload: EmptyRecord,
    success: QlixCodexPool,
    error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
  }),
);
export const WsQlixActivateCodexAccountRpc = method(WS_METHODS.qlixActivateCodexAccount, (tag) =>
  Rpc.make(tag, {
    payload: QlixAccountIdInput,
    success: QlixCodexPool,
    error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
  }),
);
export const WsQlixRenameCodexAccountRpc = method(WS_METHODS.qlixRenameCodexAccount, (tag) =>
  Rpc.make(tag, {
    payload: QlixRenameAccountInput,
    success: QlixCodexPool,
    error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
  }),
);
export const WsQlixRemoveCodexAccountRpc = method(WS_METHODS.qlixRemoveCodexAccount, (tag) =>
  Rpc.make(tag, {
    payload: QlixAccountIdInput,
    success: QlixCodexPool,
    error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
  }),
);
export const WsQlixSetCodexAutoswitchRpc = method(WS_METHODS.qlixSetCodexAutoswitch, (tag) =>
  Rpc.make(tag, {
    payload: QlixAutoswitchInput,
    success: QlixCodexPool,
    error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
  }),
);
export const WsQlixImportCodexLoginRpc = method(WS_METHODS.qlixImportCodexLogin, (tag) =>
  Rpc.make(tag, {
    payload: QlixCodexLoginInput,
    success: QlixCodexPool,
    error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
  }),
);
export const WsQlixBeginCodexLoginRpc = method(WS_METHODS.qlixBeginCodexLogin, (tag) =>
  Rpc.make(tag, {
    payload: QlixCodexLoginInput,
    success: QlixCodexLoginBegin,
    error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
  }),
);
export const WsQlixPollCodexLoginRpc = method(WS_METHODS.qlixPollCodexLogin, (tag) =>
  Rpc.make(tag, {
    payload: QlixCodexLoginPollInput,
    success: QlixCodexLoginPoll,
    error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
  }),
);
export const WsClaudeCodeGetSettingsRpc = method(WS_METHODS.claudeCodeGetSettings, (tag) =>
  Rpc.make(tag, {
    payload: ClaudeCodeGetSettingsInput,
    success: ClaudeCodeSettingsSnapshot,
    error: Schema.Union(ClaudeCodeError, EnvironmentAuthorizationError),
  }),
);
export const WsClaudeCodeUpdateSettingsRpc = method(WS_METHODS.claudeCodeUpdateSettings, (tag) =>
  Rpc.make(tag, {
    payload: ClaudeCodeUpdateSettingsInput,
    success: ClaudeCodeSettingsSnapshot,
    error: Schema.Union(ClaudeCodeError, EnvironmentAuthorizationError),
  }),
);
export const WsClaudeCodeGetModelCatalogRpc = method(WS_METHODS.claudeCodeGetModelCatalog, (tag) =>
  Rpc.make(tag, {
    payload: ClaudeCodeGetModelCatalogInput,
    success: ClaudeModelCatalogReport,
    error: Schema.Union(ClaudeCodeError, EnvironmentAuthorizationError),
  }),
);

/** Every method of the socket; the interface's client is built from it. */
export const WsRpcGroup = lazyValue(() => RpcGroup.make(
  WsOrchestrationDispatchCommandRpc,
  WsOrchestrationGetWorkflowScriptRpc,
  WsOrchestrationGetAgentTranscriptRpc,
  WsOrchestrationListMcpServersRpc,
  WsOrchestrationGetTurnDiffRpc,
  WsOrchestrationGetFullThreadDiffRpc,
  WsOrchestrationSearchThreadsRpc,
  WsOrchestrationGetArchivedShellSnapshotRpc,
  WsOrchestrationSubscribeShellRpc,
  WsOrchestrationSubscribeThreadRpc,
  WsProjectsListEntriesRpc,
  WsProjectsReadFileRpc,
  WsProjectsSearchContentsRpc,
  WsProjectsSearchEntriesRpc,
  WsProjectsWriteFileRpc,
  WsShellOpenInEditorRpc,
  WsFilesystemBrowseRpc,
  WsAssetsCreateUrlRpc,
  WsVcsPullRpc,
  WsVcsRefreshStatusRpc,
  WsVcsListRefsRpc,
  WsVcsCreateWorktreeRpc,
  WsVcsRemoveWorktreeRpc,
  WsVcsCreateRefRpc,
  WsVcsSwitchRefRpc,
  WsVcsInitRpc,
  WsGitRunStackedActionRpc,
  WsGitResolvePullRequestRpc,
  WsGitPreparePullRequestThreadRpc,
  WsSourceControlLookupRepositoryRpc,
  WsSourceControlCloneRepositoryRpc,
  WsSourceControlPublishRepositoryRpc,
  WsSubscribeVcsStatusRpc,
  WsReviewGetDiffPreviewRpc,
  WsReviewGetDiffFileContentsRpc,
  WsTerminalOpenRpc,
  WsTerminalAttachRpc,
  WsTerminalWriteRpc,
  WsTerminalResizeRpc,
  WsTerminalClearRpc,
  WsTerminalRestartRpc,
  WsTerminalCloseRpc,
  WsSubscribeTerminalEventsRpc,
  WsSubscribeTerminalMetadataRpc,
  WsPreviewOpenRpc,
  WsPreviewNavigateRpc,
  WsPreviewResizeRpc,
  WsPreviewRefreshRpc,
  WsPreviewCloseRpc,
  WsPreviewListRpc,
  WsPreviewReportStatusRpc,
  WsPreviewAutomationConnectRpc,
  WsPreviewAutomationRespondRpc,
  WsPreviewAutomationFocusHostRpc,
  WsSubscribePreviewEventsRpc,
  WsSubscribeDiscoveredLocalServersRpc,
  WsServerProbeRpc,
  WsServerGetConfigRpc,
  WsServerRefreshProvidersRpc,
  WsServerUpdateProviderRpc,
  WsProviderSessionsListStoredRpc,
  WsProviderSessionsImportStoredRpc,
  WsServerUpdateServerRpc,
  WsServerUpdateServerWithProgressRpc,
  WsServerUpsertKeybindingRpc,
  WsServerRemoveKeybindingRpc,
  WsServerGetSettingsRpc,
  WsServerUpdateSettingsRpc,
  WsServerDiscoverSourceControlRpc,
  WsServerGetTraceDiagnosticsRpc,
  WsServerGetProcessDiagnosticsRpc,
  WsServerGetProcessResourceHistoryRpc,
  WsServerGetResourceTelemetryHistoryRpc,
  WsServerRetryResourceTelemetryRpc,
  WsServerSignalProcessRpc,
  WsServerReportClientActivityRpc,
  WsServerReportHostPowerStateRpc,
  WsServerGetBackgroundPolicyRpc,
  WsSubscribeServerConfigRpc,
  WsSubscribeServerLifecycleRpc,
  WsSubscribeAuthAccessRpc,
  WsSubscribeBackgroundPolicyRpc,
  WsSubscribeResourceTelemetryRpc,
  WsQlixGetUsageRpc,
  WsQlixGetActiveRpc,
  WsQlixActivateAccountRpc,
  WsQlixGetLinkRpc,
  WsQlixLinkRpc,
  WsQlixUnlinkRpc,
  WsQlixRenameAccountRpc,
  WsQlixRemoveAccountRpc,
  WsQlixSetAutoswitchRpc,
  WsQlixGetUsageTokenRpc,
  WsQlixBeginAccountLoginRpc,
  WsQlixCompleteAccountLoginRpc,
  WsQlixSnapshotLocalAccountRpc,
  WsQlixBeginOAuthRpc,
  WsQlixPollOAuthRpc,
  WsQlixGetThreadAccountsRpc,
  WsQlixGetHistoryRpc,
  WsQlixGetPresencePrefsRpc,
  WsQlixSetPresencePrefsRpc,
  WsQlixGetStatuslineRpc,
  WsQlixInstallStatuslineRpc,
  WsQlixRemoveStatuslineRpc,
  WsQlixGetCodexPoolRpc,
  WsQlixActivateCodexAccountRpc,
  WsQlixRenameCodexAccountRpc,
  WsQlixRemoveCodexAccountRpc,
  WsQlixSetCodexAutoswitchRpc,
  WsQlixImportCodexLoginRpc,
  WsQlixBeginCodexLoginRpc,
  WsQlixPollCodexLoginRpc,
  WsClaudeCodeGetSettingsRpc,
  WsClaudeCodeUpdateSettingsRpc,
  WsClaudeCodeGetModelCatalogRpc,
));
export type WsRpcs = RpcGroup.Rpcs<typeof WsRpcGroup>;
