import type { EnvironmentId } from "./baseSchemas.ts";
import type { AssetCreateUrlInput, AssetCreateUrlResult } from "./assets.ts";
import type { AuthAccessTokenResult, AuthSessionState, AuthWebSocketTicketResult } from "./auth.ts";
import type {
  ContextMenuItem,
  DesktopAppBranding,
  DesktopDiscordPresenceStatus,
  DesktopDiscoveredSshHost,
  DesktopEnvironmentBootstrap,
  DesktopPreviewAnnotationTheme,
  DesktopPreviewColorScheme,
  DesktopPreviewPointerEvent,
  DesktopPreviewTabState,
  DesktopPreviewWebviewConfig,
  DesktopServerExposureMode,
  DesktopServerExposureState,
  DesktopSshEnvironmentEnsureResult,
  DesktopSshEnvironmentTarget,
  DesktopSshPasswordPromptRequest,
  DesktopTheme,
  DesktopUpdateActionResult,
  DesktopUpdateChannel,
  DesktopUpdateCheckResult,
  DesktopUpdateState,
  DesktopWslState,
  PickedThemeFile,
  PickFolderOptions,
  PreviewAnnotationSubmissionResult,
} from "./desktopBridge.ts";
import type { ExecutionEnvironmentDescriptor } from "./environment.ts";
import type { FilesystemBrowseInput, FilesystemBrowseResult } from "./filesystem.ts";
import type {
  GitPreparePullRequestThreadInput,
  GitPreparePullRequestThreadResult,
  GitPullRequestRefInput,
  GitResolvePullRequestResult,
} from "./git.ts";
import type {
  ClientOrchestrationCommand,
  OrchestrationGetFullThreadDiffInput,
  OrchestrationGetFullThreadDiffResult,
  OrchestrationGetTurnDiffInput,
  OrchestrationGetTurnDiffResult,
  OrchestrationShellSnapshot,
  OrchestrationShellStreamItem,
  OrchestrationSubscribeShellInput,
  OrchestrationSubscribeThreadInput,
  OrchestrationThreadStreamItem,
} from "./orchestration.ts";
import type {
  DiscoveredLocalServerList,
  PreviewCloseInput,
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
import type {
  PreviewAutomationClickInput,
  PreviewAutomationEvaluateInput,
  PreviewAutomationHost,
  PreviewAutomationHostFocus,
  PreviewAutomationPageSnapshot,
  PreviewAutomationPressInput,
  PreviewAutomationResponse,
  PreviewAutomationScrollInput,
  PreviewAutomationStatus,
  PreviewAutomationStreamEvent,
  PreviewAutomationTypeInput,
  PreviewAutomationWaitForInput,
} from "./previewAutomation.ts";
import type {
  ProjectListEntriesInput,
  ProjectListEntriesResult,
  ProjectReadFileInput,
  ProjectReadFileResult,
  ProjectSearchEntriesInput,
  ProjectSearchEntriesResult,
  ProjectWriteFileInput,
  ProjectWriteFileResult,
} from "./project.ts";
import type { AdvertisedEndpoint } from "./remoteAccess.ts";
import type {
  ReviewDiffFileContentsInput,
  ReviewDiffFileContentsResult,
  ReviewDiffPreviewInput,
  ReviewDiffPreviewResult,
} from "./review.ts";
import type { ClientSettings } from "./settings.ts";
import type {
  SourceControlCloneRepositoryInput,
  SourceControlCloneRepositoryResult,
  SourceControlPublishRepositoryInput,
  SourceControlPublishRepositoryResult,
  SourceControlRepositoryInfo,
  SourceControlRepositoryLookupInput,
} from "./sourceControl.ts";
import type {
  TerminalAttachInput,
  TerminalAttachStreamEvent,
  TerminalClearInput,
  TerminalCloseInput,
  TerminalMetadataStreamEvent,
  TerminalOpenInput,
  TerminalResizeInput,
  TerminalRestartInput,
  TerminalSessionSnapshot,
  TerminalWriteInput,
} from "./terminal.ts";
import type {
  VcsCreateRefInput,
  VcsCreateRefResult,
  VcsCreateWorktreeInput,
  VcsCreateWorktreeResult,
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

type T<S> = S extends { readonly Type: infer A } ? A : never;

/** Removes the listener it was returned for; calling it again does nothing. */
export type Remover = () => void;

// ---------------------------------------------------------------------------------------------
// The bridge the desktop shell injects as the window global `desktopBridge`

/** Where a desktop tab's native view goes, in CSS pixels of the main window; `scale` is the whole magnification. */
export interface DesktopPreviewBounds {
  readonly x: number;
  readonly y: number;
  readonly width: number;
  readonly height: number;
  readonly scale: number;
  /** Boxes of the window (CSS pixels) where notices lie over the page: the shell leaves them out of the view. */
  readonly cutouts?: ReadonlyArray<{ readonly x: number; readonly y: number; readonly width: number; readonly height: number }>;
}

export interface DesktopPreviewBridge {
  /** "shell": the shell draws each tab as a native view over the page, placed with `setBounds`. */
  readonly hosted?: "shell";
  /** Null hides the tab's view and keeps its page alive. */
  readonly setBounds?: (tabId: string, bounds: DesktopPreviewBounds | null) => Promise<void>;
  readonly createTab: (tabId: string) => Promise<void>;
  readonly closeTab: (tabId: string) => Promise<void>;
  readonly registerWebview: (tabId: string, webContentsId: number) => Promise<void>;
  readonly navigate: (tabId: string, url: string) => Promise<void>;
  readonly goBack: (tabId: string) => Promise<void>;
  readonly goForward: (tabId: string) => Promise<void>;
  readonly refresh: (tabId: string) => Promise<void>;
  readonly zoomIn: (tabId: string) => Promise<void>;
  readonly zoomOut: (tabId: string) => Promise<void>;
  readonly resetZoom: (tabId: string) => Promise<void>;
  /** Reloads past the HTTP cache. */
  readonly hardReload: (tabId: string) => Promise<void>;
  /** Kept per tab and applied again when the tab's web view is replaced. */
  readonly setColorScheme: (tabId: string, colorScheme: DesktopPreviewColorScheme) => Promise<void>;
  readonly openDevTools: (tabId: string) => Promise<void>;
  /** Drops cookies and stored data of the preview partition, all tabs. */
  readonly clearCookies: () => Promise<void>;
  /** Drops the HTTP cache of the preview partition, all tabs. */
  readonly clearCache: () => Promise<void>;
  readonly getPreviewConfig: (environmentId: EnvironmentId) => Promise<DesktopPreviewWebviewConfig>;
  readonly setAnnotationTheme: (theme: DesktopPreviewAnnotationTheme) => Promise<void>;
  /** Null when the user cancels; fails when the picker cannot start. */
  readonly pickElement: (tabId: string) => Promise<PreviewAnnotationSubmissionResult | null>;
  readonly cancelPickElement: (tabId: string) => Promise<void>;
  readonly pictureInPicture: {
    readonly open: (tabId: string) => Promise<void>;
    readonly close: (tabId: string) => Promise<void>;
  };
  readonly automation: {
    readonly status: (tabId: string) => Promise<PreviewAutomationStatus>;
    readonly snapshot: (tabId: string) => Promise<PreviewAutomationPageSnapshot>;
    readonly click: (tabId: string, input: PreviewAutomationClickInput) => Promise<void>;
    readonly type: (tabId: string, input: PreviewAutomationTypeInput) => Promise<void>;
    readonly press: (tabId: string, input: PreviewAutomationPressInput) => Promise<void>;
    readonly scroll: (tabId: string, input: PreviewAutomationScrollInput) => Promise<void>;
    readonly waitFor: (tabId: string, input: PreviewAutomationWaitForInput) => Promise<void>;
    readonly evaluate: (tabId: string, input: PreviewAutomationEvaluateInput) => Promise<unknown>;
  };
  readonly onStateChange: (listener: (tabId: string, state: DesktopPreviewTabState) => void) => Remover;
  readonly onPointerEvent: (listener: (event: DesktopPreviewPointerEvent) => void) => Remover;
  /** A panel key (refresh, focus-url, zoom-in, zoom-out, reset-zoom) pressed while the tab's page had the keyboard. */
  readonly onKey: (listener: (tabId: string, action: string) => void) => Remover;
}

export interface DesktopBridge {
  readonly getAppBranding: () => DesktopAppBranding | null;
  readonly getLocalEnvironmentBootstraps: () => ReadonlyArray<DesktopEnvironmentBootstrap>;
  readonly getLocalEnvironmentBearerToken: () => Promise<string>;
  readonly getClientSettings: () => Promise<ClientSettings | null>;
  readonly setClientSettings: (settings: ClientSettings) => Promise<void>;
  readonly getConnectionCatalog: () => Promise<string | null>;
  readonly setConnectionCatalog: (catalog: string) => Promise<boolean>;
  readonly clearConnectionCatalog: () => Promise<void>;
  readonly getAccountSession: () => Promise<string | null>;
  readonly setAccountSession: (token: string) => Promise<boolean>;
  readonly clearAccountSession: () => Promise<void>;

  readonly discoverSshHosts: () => Promise<ReadonlyArray<DesktopDiscoveredSshHost>>;
  readonly ensureSshEnvironment: (
    target: DesktopSshEnvironmentTarget,
    options?: { readonly issuePairingToken?: boolean },
  ) => Promise<DesktopSshEnvironmentEnsureResult>;
  readonly disconnectSshEnvironment: (target: DesktopSshEnvironmentTarget) => Promise<void>;
  readonly fetchSshEnvironmentDescriptor: (httpBaseUrl: string) => Promise<ExecutionEnvironmentDescriptor>;
  readonly bootstrapSshBearerSession: (httpBaseUrl: string, credential: string) => Promise<AuthAccessTokenResult>;
  readonly fetchSshSessionState: (httpBaseUrl: string, bearerToken: string) => Promise<AuthSessionState>;
  readonly issueSshWebSocketTicket: (httpBaseUrl: string, bearerToken: string) => Promise<AuthWebSocketTicketResult>;
  readonly onSshPasswordPrompt: (listener: (request: DesktopSshPasswordPromptRequest) => void) => Remover;
  readonly resolveSshPasswordPrompt: (requestId: string, password: string | null) => Promise<void>;

  readonly getServerExposureState: () => Promise<DesktopServerExposureState>;
  readonly setServerExposureMode: (mode: DesktopServerExposureMode) => Promise<DesktopServerExposureState>;
  readonly setTailscaleServeEnabled: (input: {
    readonly enabled: boolean;
    readonly port?: number;
  }) => Promise<DesktopServerExposureState>;
  readonly getAdvertisedEndpoints: () => Promise<ReadonlyArray<AdvertisedEndpoint>>;
  readonly setDiscordPresenceEnabled: (enabled: boolean) => Promise<void>;
  readonly getDiscordPresenceStatus: () => Promise<DesktopDiscordPresenceStatus>;
  readonly getWslState: () => Promise<DesktopWslState>;
  readonly setWslBackendEnabled: (enabled: boolean) => Promise<DesktopWslState>;
  readonly setWslDistro: (distro: string | null) => Promise<DesktopWslState>;
  /** Takes effect after the application restarts. */
  readonly setWslOnly: (enabled: boolean) => Promise<DesktopWslState>;

  readonly pickFolder: (options?: PickFolderOptions) => Promise<string | null>;
  readonly pickThemeFiles: () => Promise<ReadonlyArray<PickedThemeFile> | null>;
  readonly confirm: (message: string) => Promise<boolean>;
  readonly setTheme: (theme: DesktopTheme) => Promise<void>;
  readonly showContextMenu: (
    items: ReadonlyArray<ContextMenuItem>,
    position?: { readonly x: number; readonly y: number },
  ) => Promise<string | null>;
  readonly openExternal: (url: string) => Promise<boolean>;
  readonly onMenuAction: (listener: (action: string) => void) => Remover;
  readonly getWindowFullscreenState: () => boolean;
  readonly onWindowFullscreenStateChange: (listener: (fullscreen: boolean) => void) => Remover;

  readonly getUpdateState: () => Promise<DesktopUpdateState>;
  readonly setUpdateChannel: (channel: DesktopUpdateChannel) => Promise<DesktopUpdateState>;
  readonly checkForUpdate: () => Promise<DesktopUpdateCheckResult>;
  readonly downloadUpdate: () => Promise<DesktopUpdateActionResult>;
  readonly installUpdate: () => Promise<DesktopUpdateActionResult>;
  readonly onUpdateState: (listener: (state: DesktopUpdateState) => void) => Remover;

  /** Absent from a development bridge without an in-app browser. */
  readonly preview?: DesktopPreviewBridge;
}

// ---------------------------------------------------------------------------------------------
// Page-side facades

/** The text `LocalApi.shell.openExternal` fails with when the bridge could not open the link. */
export const OPEN_EXTERNAL_FAILED_MESSAGE = "Unable to open link.";

/** The shell's services that belong to no backend; never a way to reach the environment the user targets. */
export interface LocalApi {
  readonly dialogs: {
    readonly pickFolder: DesktopBridge["pickFolder"];
    readonly confirm: DesktopBridge["confirm"];
  };
  readonly shell: {
    /** Fails with "Unable to open link." when the bridge answers false. */
    readonly openExternal: (url: string) => Promise<void>;
  };
  readonly contextMenu: { readonly show: DesktopBridge["showContextMenu"] };
  readonly persistence: {
    readonly getClientSettings: DesktopBridge["getClientSettings"];
    readonly setClientSettings: DesktopBridge["setClientSettings"];
  };
}

export interface SubscriptionOptions {
  /** Called when the stream is opened again. */
  readonly onResubscribe?: () => void;
}
export type Unsubscribe = () => void;
type Unary<I, A> = (input: T<I>) => Promise<T<A>>;
type UnaryVoid<I> = (input: T<I>) => Promise<void>;
type Streaming<I, A> = (input: T<I>, onItem: (item: T<A>) => void, options?: SubscriptionOptions) => Unsubscribe;
type StreamingNoInput<A> = (onItem: (item: T<A>) => void, options?: SubscriptionOptions) => Unsubscribe;

/** One backend environment; every operation carries that environment's context. */
export interface EnvironmentApi {
  readonly terminal: {
    readonly open: Unary<typeof TerminalOpenInput, typeof TerminalSessionSnapshot>;
    readonly attach: Streaming<typeof TerminalAttachInput, typeof TerminalAttachStreamEvent>;
    readonly write: UnaryVoid<typeof TerminalWriteInput>;
    readonly resize: UnaryVoid<typeof TerminalResizeInput>;
    readonly clear: UnaryVoid<typeof TerminalClearInput>;
    readonly restart: Unary<typeof TerminalRestartInput, typeof TerminalSessionSnapshot>;
    readonly close: UnaryVoid<typeof TerminalCloseInput>;
    readonly onMetadata: StreamingNoInput<typeof TerminalMetadataStreamEvent>;
  };
  readonly projects: {
    readonly listEntries: Unary<typeof ProjectListEntriesInput, typeof ProjectListEntriesResult>;
    readonly readFile: Unary<typeof ProjectReadFileInput, typeof ProjectReadFileResult>;
    readonly searchEntries: Unary<typeof ProjectSearchEntriesInput, typeof ProjectSearchEntriesResult>;
    readonly writeFile: Unary<typeof ProjectWriteFileInput, typeof ProjectWriteFileResult>;
  };
  readonly filesystem: { readonly browse: Unary<typeof FilesystemBrowseInput, typeof FilesystemBrowseResult> };
  readonly assets: { readonly createUrl: Unary<typeof AssetCreateUrlInput, typeof AssetCreateUrlResult> };
  readonly sourceControl: {
    readonly lookupRepository: Unary<typeof SourceControlRepositoryLookupInput, typeof SourceControlRepositoryInfo>;
    readonly cloneRepository: Unary<typeof SourceControlCloneRepositoryInput, typeof SourceControlCloneRepositoryResult>;
    readonly publishRepository: Unary<
      typeof SourceControlPublishRepositoryInput,
      typeof SourceControlPublishRepositoryResult
    >;
  };
  readonly vcs: {
    readonly listRefs: Unary<typeof VcsListRefsInput, typeof VcsListRefsResult>;
    readonly createWorktree: Unary<typeof VcsCreateWorktreeInput, typeof VcsCreateWorktreeResult>;
    readonly removeWorktree: UnaryVoid<typeof VcsRemoveWorktreeInput>;
    readonly createRef: Unary<typeof VcsCreateRefInput, typeof VcsCreateRefResult>;
    readonly switchRef: Unary<typeof VcsSwitchRefInput, typeof VcsSwitchRefResult>;
    readonly init: UnaryVoid<typeof VcsInitInput>;
    readonly pull: Unary<typeof VcsPullInput, typeof VcsPullResult>;
    readonly refreshStatus: Unary<typeof VcsStatusInput, typeof VcsStatusResult>;
    readonly onStatus: Streaming<typeof VcsStatusInput, typeof VcsStatusStreamEvent>;
  };
  readonly git: {
    readonly resolvePullRequest: Unary<typeof GitPullRequestRefInput, typeof GitResolvePullRequestResult>;
    readonly preparePullRequestThread: Unary<
      typeof GitPreparePullRequestThreadInput,
      typeof GitPreparePullRequestThreadResult
    >;
  };
  readonly review: {
    readonly getDiffPreview: Unary<typeof ReviewDiffPreviewInput, typeof ReviewDiffPreviewResult>;
    readonly getDiffFileContents: Unary<typeof ReviewDiffFileContentsInput, typeof ReviewDiffFileContentsResult>;
  };
  readonly orchestration: {
    readonly dispatchCommand: (command: T<typeof ClientOrchestrationCommand>) => Promise<{ readonly sequence: number }>;
    readonly getTurnDiff: Unary<typeof OrchestrationGetTurnDiffInput, typeof OrchestrationGetTurnDiffResult>;
    readonly getFullThreadDiff: Unary<
      typeof OrchestrationGetFullThreadDiffInput,
      typeof OrchestrationGetFullThreadDiffResult
    >;
    readonly getArchivedShellSnapshot: () => Promise<T<typeof OrchestrationShellSnapshot>>;
    readonly subscribeShell: Streaming<typeof OrchestrationSubscribeShellInput, typeof OrchestrationShellStreamItem>;
    readonly subscribeThread: Streaming<typeof OrchestrationSubscribeThreadInput, typeof OrchestrationThreadStreamItem>;
  };
  readonly preview: {
    readonly open: Unary<typeof PreviewOpenInput, typeof PreviewSessionSnapshot>;
    readonly navigate: Unary<typeof PreviewNavigateInput, typeof PreviewSessionSnapshot>;
    readonly resize: Unary<typeof PreviewResizeInput, typeof PreviewSessionSnapshot>;
    readonly refresh: UnaryVoid<typeof PreviewRefreshInput>;
    readonly close: UnaryVoid<typeof PreviewCloseInput>;
    readonly list: Unary<typeof PreviewListInput, typeof PreviewListResult>;
    readonly reportStatus: UnaryVoid<typeof PreviewReportStatusInput>;
    readonly automation: {
      readonly connect: Streaming<typeof PreviewAutomationHost, typeof PreviewAutomationStreamEvent>;
      readonly respond: UnaryVoid<typeof PreviewAutomationResponse>;
      readonly focusHost: UnaryVoid<typeof PreviewAutomationHostFocus>;
    };
    readonly onEvent: StreamingNoInput<typeof PreviewEvent>;
    readonly subscribePorts: StreamingNoInput<typeof DiscoveredLocalServerList>;
  };
}

/** The page's local facade over the shell's bridge. */
export const makeLocalApi = (bridge: DesktopBridge): LocalApi => ({
  dialogs: {
    pickFolder: (options) => bridge.pickFolder(options),
    confirm: (message) => bridge.confirm(message),
  },
  shell: {
    openExternal: async (url) => {
      if (!(await bridge.openExternal(url))) throw new Error(OPEN_EXTERNAL_FAILED_MESSAGE);
    },
  },
  contextMenu: { show: (items, position) => bridge.showContextMenu(items, position) },
  persistence: {
    getClientSettings: () => bridge.getClientSettings(),
    setClientSettings: (settings) => bridge.setClientSettings(settings),
  },
});

/** The bridge the desktop shell injects as the window global `desktopBridge`; absent in a plain browser. */
export const getDesktopBridge = (): DesktopBridge | undefined =>
  (globalThis as { readonly desktopBridge?: DesktopBridge }).desktopBridge;
