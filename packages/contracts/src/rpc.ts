import { Rpc, RpcGroup } from "@effect/rpc";
import { Schema } from "effect";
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

export const ServerUpdateSettingsInput = Schema.Struct({ patch: ServerSettingsPatch }).annotations({
  identifier: "ServerUpdateSettingsInput",
});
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

// Every method may also fail because the caller's session lacks the scope it needs.

export const WsOrchestrationDispatchCommandRpc = Rpc.make(ORCHESTRATION_WS_METHODS.dispatchCommand, {
  payload: ClientOrchestrationCommand,
  success: DispatchResult,
  error: Schema.Union(OrchestrationDispatchCommandError, EnvironmentAuthorizationError),
});
export const WsOrchestrationGetWorkflowScriptRpc = Rpc.make(ORCHESTRATION_WS_METHODS.getWorkflowScript, {
  payload: OrchestrationGetWorkflowScriptInput,
  success: OrchestrationGetWorkflowScriptResult,
  error: Schema.Union(OrchestrationGetWorkflowScriptError, EnvironmentAuthorizationError),
});
export const WsOrchestrationGetAgentTranscriptRpc = Rpc.make(ORCHESTRATION_WS_METHODS.getAgentTranscript, {
  payload: OrchestrationGetAgentTranscriptInput,
  success: OrchestrationGetAgentTranscriptResult,
  error: Schema.Union(OrchestrationGetAgentTranscriptError, EnvironmentAuthorizationError),
});
export const WsOrchestrationListMcpServersRpc = Rpc.make(ORCHESTRATION_WS_METHODS.listMcpServers, {
  payload: OrchestrationListMcpServersInput,
  success: OrchestrationListMcpServersResult,
  error: Schema.Union(OrchestrationGetAgentTranscriptError, EnvironmentAuthorizationError),
});
export const WsOrchestrationGetTurnDiffRpc = Rpc.make(ORCHESTRATION_WS_METHODS.getTurnDiff, {
  payload: OrchestrationGetTurnDiffInput,
  success: OrchestrationGetTurnDiffResult,
  error: Schema.Union(OrchestrationGetTurnDiffError, EnvironmentAuthorizationError),
});
export const WsOrchestrationGetFullThreadDiffRpc = Rpc.make(ORCHESTRATION_WS_METHODS.getFullThreadDiff, {
  payload: OrchestrationGetFullThreadDiffInput,
  success: OrchestrationGetFullThreadDiffResult,
  error: Schema.Union(OrchestrationGetFullThreadDiffError, EnvironmentAuthorizationError),
});
export const WsOrchestrationSearchThreadsRpc = Rpc.make(ORCHESTRATION_WS_METHODS.searchThreads, {
  payload: OrchestrationSearchThreadsInput,
  success: OrchestrationSearchThreadsResult,
  error: Schema.Union(OrchestrationSearchThreadsError, EnvironmentAuthorizationError),
});
export const WsOrchestrationGetArchivedShellSnapshotRpc = Rpc.make(ORCHESTRATION_WS_METHODS.getArchivedShellSnapshot, {
  payload: EmptyRecord,
  success: OrchestrationShellSnapshot,
  error: Schema.Union(OrchestrationGetSnapshotError, EnvironmentAuthorizationError),
});
export const WsOrchestrationSubscribeShellRpc = Rpc.make(ORCHESTRATION_WS_METHODS.subscribeShell, {
  payload: OrchestrationSubscribeShellInput,
  success: OrchestrationShellStreamItem,
  error: Schema.Union(OrchestrationGetSnapshotError, EnvironmentAuthorizationError),
  stream: true,
});
export const WsOrchestrationSubscribeThreadRpc = Rpc.make(ORCHESTRATION_WS_METHODS.subscribeThread, {
  payload: OrchestrationSubscribeThreadInput,
  success: OrchestrationThreadStreamItem,
  error: Schema.Union(OrchestrationGetSnapshotError, EnvironmentAuthorizationError),
  stream: true,
});
export const WsProjectsListEntriesRpc = Rpc.make(WS_METHODS.projectsListEntries, {
  payload: ProjectListEntriesInput,
  success: ProjectListEntriesResult,
  error: Schema.Union(ProjectListEntriesError, EnvironmentAuthorizationError),
});
export const WsProjectsReadFileRpc = Rpc.make(WS_METHODS.projectsReadFile, {
  payload: ProjectReadFileInput,
  success: ProjectReadFileResult,
  error: Schema.Union(ProjectReadFileError, EnvironmentAuthorizationError),
});
export const WsProjectsSearchContentsRpc = Rpc.make(WS_METHODS.projectsSearchContents, {
  payload: ProjectSearchContentsInput,
  success: ProjectSearchContentsResult,
  error: Schema.Union(ProjectSearchContentsError, EnvironmentAuthorizationError),
});
export const WsProjectsSearchEntriesRpc = Rpc.make(WS_METHODS.projectsSearchEntries, {
  payload: ProjectSearchEntriesInput,
  success: ProjectSearchEntriesResult,
  error: Schema.Union(ProjectSearchEntriesError, EnvironmentAuthorizationError),
});
export const WsProjectsWriteFileRpc = Rpc.make(WS_METHODS.projectsWriteFile, {
  payload: ProjectWriteFileInput,
  success: ProjectWriteFileResult,
  error: Schema.Union(ProjectWriteFileError, EnvironmentAuthorizationError),
});
export const WsShellOpenInEditorRpc = Rpc.make(WS_METHODS.shellOpenInEditor, {
  payload: LaunchEditorInput,
  error: Schema.Union(ExternalLauncherError, EnvironmentAuthorizationError),
});
export const WsFilesystemBrowseRpc = Rpc.make(WS_METHODS.filesystemBrowse, {
  payload: FilesystemBrowseInput,
  success: FilesystemBrowseResult,
  error: Schema.Union(FilesystemBrowseError, EnvironmentAuthorizationError),
});
export const WsAssetsCreateUrlRpc = Rpc.make(WS_METHODS.assetsCreateUrl, {
  payload: AssetCreateUrlInput,
  success: AssetCreateUrlResult,
  error: Schema.Union(AssetAccessError, EnvironmentAuthorizationError),
});
export const WsVcsPullRpc = Rpc.make(WS_METHODS.vcsPull, {
  payload: VcsPullInput,
  success: VcsPullResult,
  error: Schema.Union(GitCommandError, EnvironmentAuthorizationError),
});
export const WsVcsRefreshStatusRpc = Rpc.make(WS_METHODS.vcsRefreshStatus, {
  payload: VcsStatusInput,
  success: VcsStatusResult,
  error: Schema.Union(GitManagerServiceError, EnvironmentAuthorizationError),
});
export const WsVcsListRefsRpc = Rpc.make(WS_METHODS.vcsListRefs, {
  payload: VcsListRefsInput,
  success: VcsListRefsResult,
  error: Schema.Union(GitCommandError, EnvironmentAuthorizationError),
});
export const WsVcsCreateWorktreeRpc = Rpc.make(WS_METHODS.vcsCreateWorktree, {
  payload: VcsCreateWorktreeInput,
  success: VcsCreateWorktreeResult,
  error: Schema.Union(GitCommandError, EnvironmentAuthorizationError),
});
export const WsVcsRemoveWorktreeRpc = Rpc.make(WS_METHODS.vcsRemoveWorktree, {
  payload: VcsRemoveWorktreeInput,
  error: Schema.Union(GitCommandError, EnvironmentAuthorizationError),
});
export const WsVcsCreateRefRpc = Rpc.make(WS_METHODS.vcsCreateRef, {
  payload: VcsCreateRefInput,
  success: VcsCreateRefResult,
  error: Schema.Union(GitCommandError, EnvironmentAuthorizationError),
});
export const WsVcsSwitchRefRpc = Rpc.make(WS_METHODS.vcsSwitchRef, {
  payload: VcsSwitchRefInput,
  success: VcsSwitchRefResult,
  error: Schema.Union(GitCommandError, EnvironmentAuthorizationError),
});
export const WsVcsInitRpc = Rpc.make(WS_METHODS.vcsInit, {
  payload: VcsInitInput,
  error: Schema.Union(VcsError, EnvironmentAuthorizationError),
});
export const WsGitRunStackedActionRpc = Rpc.make(WS_METHODS.gitRunStackedAction, {
  payload: GitRunStackedActionInput,
  success: GitActionProgressEvent,
  error: Schema.Union(GitManagerServiceError, EnvironmentAuthorizationError),
  stream: true,
});
export const WsGitResolvePullRequestRpc = Rpc.make(WS_METHODS.gitResolvePullRequest, {
  payload: GitPullRequestRefInput,
  success: GitResolvePullRequestResult,
  error: Schema.Union(GitManagerServiceError, EnvironmentAuthorizationError),
});
export const WsGitPreparePullRequestThreadRpc = Rpc.make(WS_METHODS.gitPreparePullRequestThread, {
  payload: GitPreparePullRequestThreadInput,
  success: GitPreparePullRequestThreadResult,
  error: Schema.Union(GitManagerServiceError, EnvironmentAuthorizationError),
});
export const WsSourceControlLookupRepositoryRpc = Rpc.make(WS_METHODS.sourceControlLookupRepository, {
  payload: SourceControlRepositoryLookupInput,
  success: SourceControlRepositoryInfo,
  error: Schema.Union(SourceControlRepositoryError, EnvironmentAuthorizationError),
});
export const WsSourceControlCloneRepositoryRpc = Rpc.make(WS_METHODS.sourceControlCloneRepository, {
  payload: SourceControlCloneRepositoryInput,
  success: SourceControlCloneRepositoryResult,
  error: Schema.Union(SourceControlRepositoryError, EnvironmentAuthorizationError),
});
export const WsSourceControlPublishRepositoryRpc = Rpc.make(WS_METHODS.sourceControlPublishRepository, {
  payload: SourceControlPublishRepositoryInput,
  success: SourceControlPublishRepositoryResult,
  error: Schema.Union(SourceControlRepositoryError, EnvironmentAuthorizationError),
});
export const WsSubscribeVcsStatusRpc = Rpc.make(WS_METHODS.subscribeVcsStatus, {
  payload: VcsStatusInput,
  success: VcsStatusStreamEvent,
  error: Schema.Union(GitManagerServiceError, EnvironmentAuthorizationError),
  stream: true,
});
export const WsReviewGetDiffPreviewRpc = Rpc.make(WS_METHODS.reviewGetDiffPreview, {
  payload: ReviewDiffPreviewInput,
  success: ReviewDiffPreviewResult,
  error: Schema.Union(ReviewDiffPreviewError, EnvironmentAuthorizationError),
});
export const WsReviewGetDiffFileContentsRpc = Rpc.make(WS_METHODS.reviewGetDiffFileContents, {
  payload: ReviewDiffFileContentsInput,
  success: ReviewDiffFileContentsResult,
  error: Schema.Union(ReviewDiffPreviewError, EnvironmentAuthorizationError),
});
export const WsTerminalOpenRpc = Rpc.make(WS_METHODS.terminalOpen, {
  payload: TerminalOpenInput,
  success: TerminalSessionSnapshot,
  error: Schema.Union(TerminalError, EnvironmentAuthorizationError),
});
export const WsTerminalAttachRpc = Rpc.make(WS_METHODS.terminalAttach, {
  payload: TerminalAttachInput,
  success: TerminalAttachStreamEvent,
  error: Schema.Union(TerminalError, EnvironmentAuthorizationError),
  stream: true,
});
export const WsTerminalWriteRpc = Rpc.make(WS_METHODS.terminalWrite, {
  payload: TerminalWriteInput,
  error: Schema.Union(TerminalError, EnvironmentAuthorizationError),
});
export const WsTerminalResizeRpc = Rpc.make(WS_METHODS.terminalResize, {
  payload: TerminalResizeInput,
  error: Schema.Union(TerminalError, EnvironmentAuthorizationError),
});
export const WsTerminalClearRpc = Rpc.make(WS_METHODS.terminalClear, {
  payload: TerminalClearInput,
  error: Schema.Union(TerminalError, EnvironmentAuthorizationError),
});
export const WsTerminalRestartRpc = Rpc.make(WS_METHODS.terminalRestart, {
  payload: TerminalRestartInput,
  success: TerminalSessionSnapshot,
  error: Schema.Union(TerminalError, EnvironmentAuthorizationError),
});
export const WsTerminalCloseRpc = Rpc.make(WS_METHODS.terminalClose, {
  payload: TerminalCloseInput,
  error: Schema.Union(TerminalError, EnvironmentAuthorizationError),
});
export const WsSubscribeTerminalEventsRpc = Rpc.make(WS_METHODS.subscribeTerminalEvents, {
  payload: EmptyRecord,
  success: TerminalEvent,
  error: EnvironmentAuthorizationError,
  stream: true,
});
export const WsSubscribeTerminalMetadataRpc = Rpc.make(WS_METHODS.subscribeTerminalMetadata, {
  payload: EmptyRecord,
  success: TerminalMetadataStreamEvent,
  error: EnvironmentAuthorizationError,
  stream: true,
});
export const WsPreviewOpenRpc = Rpc.make(WS_METHODS.previewOpen, {
  payload: PreviewOpenInput,
  success: PreviewSessionSnapshot,
  error: Schema.Union(PreviewError, EnvironmentAuthorizationError),
});
export const WsPreviewNavigateRpc = Rpc.make(WS_METHODS.previewNavigate, {
  payload: PreviewNavigateInput,
  success: PreviewSessionSnapshot,
  error: Schema.Union(PreviewError, EnvironmentAuthorizationError),
});
export const WsPreviewResizeRpc = Rpc.make(WS_METHODS.previewResize, {
  payload: PreviewResizeInput,
  success: PreviewSessionSnapshot,
  error: Schema.Union(PreviewError, EnvironmentAuthorizationError),
});
export const WsPreviewRefreshRpc = Rpc.make(WS_METHODS.previewRefresh, {
  payload: PreviewRefreshInput,
  error: Schema.Union(PreviewError, EnvironmentAuthorizationError),
});
export const WsPreviewCloseRpc = Rpc.make(WS_METHODS.previewClose, {
  payload: PreviewCloseInput,
  error: Schema.Union(PreviewError, EnvironmentAuthorizationError),
});
export const WsPreviewListRpc = Rpc.make(WS_METHODS.previewList, {
  payload: PreviewListInput,
  success: PreviewListResult,
  error: EnvironmentAuthorizationError,
});
export const WsPreviewReportStatusRpc = Rpc.make(WS_METHODS.previewReportStatus, {
  payload: PreviewReportStatusInput,
  error: Schema.Union(PreviewError, EnvironmentAuthorizationError),
});
export const WsPreviewAutomationConnectRpc = Rpc.make(WS_METHODS.previewAutomationConnect, {
  payload: PreviewAutomationHost,
  success: PreviewAutomationStreamEvent,
  error: Schema.Union(PreviewAutomationError, EnvironmentAuthorizationError),
  stream: true,
});
export const WsPreviewAutomationRespondRpc = Rpc.make(WS_METHODS.previewAutomationRespond, {
  payload: PreviewAutomationResponse,
  error: Schema.Union(PreviewAutomationError, EnvironmentAuthorizationError),
});
export const WsPreviewAutomationFocusHostRpc = Rpc.make(WS_METHODS.previewAutomationFocusHost, {
  payload: PreviewAutomationHostFocus,
  error: EnvironmentAuthorizationError,
});
export const WsSubscribePreviewEventsRpc = Rpc.make(WS_METHODS.subscribePreviewEvents, {
  payload: EmptyRecord,
  success: PreviewEvent,
  error: EnvironmentAuthorizationError,
  stream: true,
});
export const WsSubscribeDiscoveredLocalServersRpc = Rpc.make(WS_METHODS.subscribeDiscoveredLocalServers, {
  payload: EmptyRecord,
  success: DiscoveredLocalServerList,
  error: EnvironmentAuthorizationError,
  stream: true,
});
export const WsServerProbeRpc = Rpc.make(WS_METHODS.serverProbe, {
  payload: EmptyRecord,
  success: EmptyRecord,
  error: EnvironmentAuthorizationError,
});
export const WsServerGetConfigRpc = Rpc.make(WS_METHODS.serverGetConfig, {
  payload: EmptyRecord,
  success: ServerConfig,
  error: Schema.Union(KeybindingsConfigError, ServerSettingsError, EnvironmentAuthorizationError),
});
export const WsServerRefreshProvidersRpc = Rpc.make(WS_METHODS.serverRefreshProviders, {
  payload: ServerRefreshProvidersInput,
  success: ServerProviderUpdatedPayload,
  error: EnvironmentAuthorizationError,
});
export const WsServerUpdateProviderRpc = Rpc.make(WS_METHODS.serverUpdateProvider, {
  payload: ServerProviderUpdateInput,
  success: ServerProviderUpdatedPayload,
  error: Schema.Union(ServerProviderUpdateError, EnvironmentAuthorizationError),
});
export const WsProviderSessionsListStoredRpc = Rpc.make(WS_METHODS.providerSessionsListStored, {
  payload: StoredProviderSessionListInput,
  success: StoredProviderSessionListResult,
  error: Schema.Union(StoredProviderSessionImportError, EnvironmentAuthorizationError),
});
export const WsProviderSessionsImportStoredRpc = Rpc.make(WS_METHODS.providerSessionsImportStored, {
  payload: StoredProviderSessionImportInput,
  success: StoredProviderSessionImportResult,
  error: Schema.Union(StoredProviderSessionImportError, EnvironmentAuthorizationError),
});
export const WsServerUpdateServerRpc = Rpc.make(WS_METHODS.serverUpdateServer, {
  payload: ServerSelfUpdateInput,
  success: ServerSelfUpdateResult,
  error: Schema.Union(ServerSelfUpdateError, EnvironmentAuthorizationError),
});
export const WsServerUpdateServerWithProgressRpc = Rpc.make(WS_METHODS.serverUpdateServerWithProgress, {
  payload: ServerSelfUpdateInput,
  success: ServerSelfUpdateProgressEvent,
  error: Schema.Union(ServerSelfUpdateError, EnvironmentAuthorizationError),
  stream: true,
});
export const WsServerUpsertKeybindingRpc = Rpc.make(WS_METHODS.serverUpsertKeybinding, {
  payload: ServerUpsertKeybindingInput,
  success: ServerUpsertKeybindingResult,
  error: Schema.Union(KeybindingsConfigError, EnvironmentAuthorizationError),
});
export const WsServerRemoveKeybindingRpc = Rpc.make(WS_METHODS.serverRemoveKeybinding, {
  payload: ServerRemoveKeybindingInput,
  success: ServerRemoveKeybindingResult,
  error: Schema.Union(KeybindingsConfigError, EnvironmentAuthorizationError),
});
export const WsServerGetSettingsRpc = Rpc.make(WS_METHODS.serverGetSettings, {
  payload: EmptyRecord,
  success: ServerSettings,
  error: Schema.Union(ServerSettingsError, EnvironmentAuthorizationError),
});
export const WsServerUpdateSettingsRpc = Rpc.make(WS_METHODS.serverUpdateSettings, {
  payload: ServerUpdateSettingsInput,
  success: ServerSettings,
  error: Schema.Union(ServerSettingsError, EnvironmentAuthorizationError),
});
export const WsServerDiscoverSourceControlRpc = Rpc.make(WS_METHODS.serverDiscoverSourceControl, {
  payload: EmptyRecord,
  success: SourceControlDiscoveryResult,
  error: EnvironmentAuthorizationError,
});
export const WsServerGetTraceDiagnosticsRpc = Rpc.make(WS_METHODS.serverGetTraceDiagnostics, {
  payload: EmptyRecord,
  success: ServerTraceDiagnosticsResult,
  error: EnvironmentAuthorizationError,
});
export const WsServerGetProcessDiagnosticsRpc = Rpc.make(WS_METHODS.serverGetProcessDiagnostics, {
  payload: EmptyRecord,
  success: ServerProcessDiagnosticsResult,
  error: EnvironmentAuthorizationError,
});
export const WsServerGetProcessResourceHistoryRpc = Rpc.make(WS_METHODS.serverGetProcessResourceHistory, {
  payload: ServerProcessResourceHistoryInput,
  success: ServerProcessResourceHistoryResult,
  error: EnvironmentAuthorizationError,
});
export const WsServerGetResourceTelemetryHistoryRpc = Rpc.make(WS_METHODS.serverGetResourceTelemetryHistory, {
  payload: ResourceTelemetryHistoryInput,
  success: ResourceTelemetryHistory,
  error: EnvironmentAuthorizationError,
});
export const WsServerRetryResourceTelemetryRpc = Rpc.make(WS_METHODS.serverRetryResourceTelemetry, {
  payload: EmptyRecord,
  success: ResourceTelemetryRetryResult,
  error: EnvironmentAuthorizationError,
});
export const WsServerSignalProcessRpc = Rpc.make(WS_METHODS.serverSignalProcess, {
  payload: ServerSignalProcessInput,
  success: ServerSignalProcessResult,
  error: EnvironmentAuthorizationError,
});
export const WsServerReportClientActivityRpc = Rpc.make(WS_METHODS.serverReportClientActivity, {
  payload: ClientActivityReportInput,
  error: EnvironmentAuthorizationError,
});
export const WsServerReportHostPowerStateRpc = Rpc.make(WS_METHODS.serverReportHostPowerState, {
  payload: HostPowerSnapshot,
  error: EnvironmentAuthorizationError,
});
export const WsServerGetBackgroundPolicyRpc = Rpc.make(WS_METHODS.serverGetBackgroundPolicy, {
  payload: EmptyRecord,
  success: BackgroundPolicySnapshot,
  error: EnvironmentAuthorizationError,
});
export const WsSubscribeServerConfigRpc = Rpc.make(WS_METHODS.subscribeServerConfig, {
  payload: EmptyRecord,
  success: ServerConfigStreamEvent,
  error: Schema.Union(KeybindingsConfigError, ServerSettingsError, EnvironmentAuthorizationError),
  stream: true,
});
export const WsSubscribeServerLifecycleRpc = Rpc.make(WS_METHODS.subscribeServerLifecycle, {
  payload: EmptyRecord,
  success: ServerLifecycleStreamEvent,
  error: EnvironmentAuthorizationError,
  stream: true,
});
export const WsSubscribeAuthAccessRpc = Rpc.make(WS_METHODS.subscribeAuthAccess, {
  payload: EmptyRecord,
  success: AuthAccessStreamEvent,
  error: Schema.Union(AuthAccessStreamError, EnvironmentAuthorizationError),
  stream: true,
});
export const WsSubscribeBackgroundPolicyRpc = Rpc.make(WS_METHODS.subscribeBackgroundPolicy, {
  payload: EmptyRecord,
  success: BackgroundPolicySnapshot,
  error: EnvironmentAuthorizationError,
  stream: true,
});
export const WsSubscribeResourceTelemetryRpc = Rpc.make(WS_METHODS.subscribeResourceTelemetry, {
  payload: EmptyRecord,
  success: ResourceTelemetrySnapshot,
  error: EnvironmentAuthorizationError,
  stream: true,
});
export const WsQlixGetUsageRpc = Rpc.make(WS_METHODS.qlixGetUsage, {
  payload: EmptyRecord,
  success: QlixUsageSnapshot,
  error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
});
export const WsQlixGetActiveRpc = Rpc.make(WS_METHODS.qlixGetActive, {
  payload: EmptyRecord,
  success: QlixActiveSnapshot,
  error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
});
export const WsQlixActivateAccountRpc = Rpc.make(WS_METHODS.qlixActivateAccount, {
  payload: QlixActivateAccountInput,
  success: QlixUsageSnapshot,
  error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
});
export const WsQlixGetLinkRpc = Rpc.make(WS_METHODS.qlixGetLink, {
  payload: EmptyRecord,
  success: QlixLinkStatus,
  error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
});
export const WsQlixLinkRpc = Rpc.make(WS_METHODS.qlixLink, {
  payload: QlixLinkInput,
  success: QlixLinkStatus,
  error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
});
export const WsQlixUnlinkRpc = Rpc.make(WS_METHODS.qlixUnlink, {
  payload: EmptyRecord,
  success: QlixLinkStatus,
  error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
});
export const WsQlixRenameAccountRpc = Rpc.make(WS_METHODS.qlixRenameAccount, {
  payload: QlixRenameAccountInput,
  success: QlixUsageSnapshot,
  error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
});
export const WsQlixRemoveAccountRpc = Rpc.make(WS_METHODS.qlixRemoveAccount, {
  payload: QlixAccountIdInput,
  success: QlixUsageSnapshot,
  error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
});
export const WsQlixSetAutoswitchRpc = Rpc.make(WS_METHODS.qlixSetAutoswitch, {
  payload: QlixAutoswitchInput,
  success: QlixUsageSnapshot,
  error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
});
export const WsQlixGetUsageTokenRpc = Rpc.make(WS_METHODS.qlixGetUsageToken, {
  payload: QlixUsageTokenInput,
  success: QlixUsageTokenResult,
  error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
});
export const WsQlixBeginAccountLoginRpc = Rpc.make(WS_METHODS.qlixBeginAccountLogin, {
  payload: EmptyRecord,
  success: QlixAccountLoginBegin,
  error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
});
export const WsQlixCompleteAccountLoginRpc = Rpc.make(WS_METHODS.qlixCompleteAccountLogin, {
  payload: QlixAccountLoginCompleteInput,
  success: QlixUsageSnapshot,
  error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
});
export const WsQlixSnapshotLocalAccountRpc = Rpc.make(WS_METHODS.qlixSnapshotLocalAccount, {
  payload: QlixSnapshotLocalAccountInput,
  success: QlixUsageSnapshot,
  error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
});
export const WsQlixBeginOAuthRpc = Rpc.make(WS_METHODS.qlixBeginOAuth, {
  payload: EmptyRecord,
  success: QlixOAuthBegin,
  error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
});
export const WsQlixPollOAuthRpc = Rpc.make(WS_METHODS.qlixPollOAuth, {
  payload: QlixOAuthPollInput,
  success: QlixOAuthPollResult,
  error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
});
export const WsQlixGetThreadAccountsRpc = Rpc.make(WS_METHODS.qlixGetThreadAccounts, {
  payload: EmptyRecord,
  success: QlixThreadAccountsSnapshot,
  error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
});
export const WsQlixGetHistoryRpc = Rpc.make(WS_METHODS.qlixGetHistory, {
  payload: QlixHistoryInput,
  success: QlixHistorySnapshot,
  error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
});
export const WsQlixGetPresencePrefsRpc = Rpc.make(WS_METHODS.qlixGetPresencePrefs, {
  payload: EmptyRecord,
  success: QlixPresencePrefs,
  error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
});
export const WsQlixSetPresencePrefsRpc = Rpc.make(WS_METHODS.qlixSetPresencePrefs, {
  payload: QlixPresencePrefs,
  success: QlixPresencePrefs,
  error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
});
export const WsQlixGetStatuslineRpc = Rpc.make(WS_METHODS.qlixGetStatusline, {
  payload: EmptyRecord,
  success: QlixStatuslineStatus,
  error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
});
export const WsQlixInstallStatuslineRpc = Rpc.make(WS_METHODS.qlixInstallStatusline, {
  payload: EmptyRecord,
  success: QlixStatuslineStatus,
  error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
});
export const WsQlixRemoveStatuslineRpc = Rpc.make(WS_METHODS.qlixRemoveStatusline, {
  payload: EmptyRecord,
  success: QlixStatuslineStatus,
  error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
});
export const WsQlixGetCodexPoolRpc = Rpc.make(WS_METHODS.qlixGetCodexPool, {
  payload: EmptyRecord,
  success: QlixCodexPool,
  error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
});
export const WsQlixActivateCodexAccountRpc = Rpc.make(WS_METHODS.qlixActivateCodexAccount, {
  payload: QlixAccountIdInput,
  success: QlixCodexPool,
  error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
});
export const WsQlixRenameCodexAccountRpc = Rpc.make(WS_METHODS.qlixRenameCodexAccount, {
  payload: QlixRenameAccountInput,
  success: QlixCodexPool,
  error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
});
export const WsQlixRemoveCodexAccountRpc = Rpc.make(WS_METHODS.qlixRemoveCodexAccount, {
  payload: QlixAccountIdInput,
  success: QlixCodexPool,
  error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
});
export const WsQlixSetCodexAutoswitchRpc = Rpc.make(WS_METHODS.qlixSetCodexAutoswitch, {
  payload: QlixAutoswitchInput,
  success: QlixCodexPool,
  error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
});
export const WsQlixImportCodexLoginRpc = Rpc.make(WS_METHODS.qlixImportCodexLogin, {
  payload: QlixCodexLoginInput,
  success: QlixCodexPool,
  error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
});
export const WsQlixBeginCodexLoginRpc = Rpc.make(WS_METHODS.qlixBeginCodexLogin, {
  payload: QlixCodexLoginInput,
  success: QlixCodexLoginBegin,
  error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
});
export const WsQlixPollCodexLoginRpc = Rpc.make(WS_METHODS.qlixPollCodexLogin, {
  payload: QlixCodexLoginPollInput,
  success: QlixCodexLoginPoll,
  error: Schema.Union(QlixUsageError, EnvironmentAuthorizationError),
});
export const WsClaudeCodeGetSettingsRpc = Rpc.make(WS_METHODS.claudeCodeGetSettings, {
  payload: ClaudeCodeGetSettingsInput,
  success: ClaudeCodeSettingsSnapshot,
  error: Schema.Union(ClaudeCodeError, EnvironmentAuthorizationError),
});
export const WsClaudeCodeUpdateSettingsRpc = Rpc.make(WS_METHODS.claudeCodeUpdateSettings, {
  payload: ClaudeCodeUpdateSettingsInput,
  success: ClaudeCodeSettingsSnapshot,
  error: Schema.Union(ClaudeCodeError, EnvironmentAuthorizationError),
});
export const WsClaudeCodeGetModelCatalogRpc = Rpc.make(WS_METHODS.claudeCodeGetModelCatalog, {
  payload: ClaudeCodeGetModelCatalogInput,
  success: ClaudeModelCatalogReport,
  error: Schema.Union(ClaudeCodeError, EnvironmentAuthorizationError),
});

/** Every method of the socket; the interface's client is built from it. */
export const WsRpcGroup = RpcGroup.make(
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
);
export type WsRpcs = RpcGroup.Rpcs<typeof WsRpcGroup>;
