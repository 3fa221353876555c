import { Schema } from "effect";
import { EnvironmentId } from "./baseSchemas.ts";
import { ExactNonEmptyString } from "./domainValues.ts";
import {
  PreviewAutomationClickInput,
  PreviewAutomationEvaluateInput,
  PreviewAutomationPressInput,
  PreviewAutomationScrollInput,
  PreviewAutomationTypeInput,
  PreviewAutomationWaitForInput,
} from "./previewAutomation.ts";
import { lazyValue } from "./lazyValue.ts";

// Every record that crosses the bridge is also exported under its name with the suffix "Schema".

// ---------------------------------------------------------------------------------------------
// Context menus

export interface ContextMenuItem {
  readonly id: string;
  readonly label: string;
  readonly destructive?: boolean;
  readonly disabled?: boolean;
  /** Honoured only by the page's own fallback menu; native menus drop it. */
  readonly header?: boolean;
  /** Icon keyword for the page's fallback menu; native menus drop it. */
  readonly icon?: string;
  readonly children?: ReadonlyArray<ContextMenuItem>;
}
export const ContextMenuItem: Schema.Schema<ContextMenuItem> = lazyValue(() => Schema.Struct({
  id: Schema.String,
  label: Schema.String,
  destructive: Schema.optionalWith(Schema.Boolean, { exact: true }),
  disabled: Schema.optionalWith(Schema.Boolean, { exact: true }),
  header: Schema.optionalWith(Schema.Boolean, { exact: true }),
  icon: Schema.optionalWith(Schema.String, { exact: true }),
  children: Schema.optionalWith(
    Schema.Array(Schema.suspend((): Schema.Schema<ContextMenuItem> => ContextMenuItem)),
    { exact: true },
  ),
}).annotations({ identifier: "ContextMenuItem" }));
export const ContextMenuItemSchema = ContextMenuItem;

// ---------------------------------------------------------------------------------------------
// Application identity and updates

export const DesktopUpdateStatus = lazyValue(() => Schema.Literal(
  "disabled",
  "idle",
  "checking",
  "up-to-date",
  "available",
  "downloading",
  "downloaded",
  "error",
));
export type DesktopUpdateStatus = typeof DesktopUpdateStatus.Type;
export const DesktopRuntimeArch = lazyValue(() => Schema.Literal("arm64", "x64", "other"));
export type DesktopRuntimeArch = typeof DesktopRuntimeArch.Type;
export const DesktopTheme = lazyValue(() => Schema.Literal("light", "dark", "system"));
export type DesktopTheme = typeof DesktopTheme.Type;
export const DesktopUpdateChannel = lazyValue(() => Schema.Literal("latest", "nightly"));
export type DesktopUpdateChannel = typeof DesktopUpdateChannel.Type;
export const DesktopAppStageLabel = lazyValue(() => Schema.Literal("Stable", "Dev", "Nightly"));
export type DesktopAppStageLabel = typeof DesktopAppStageLabel.Type;

export const DesktopAppBranding = lazyValue(() => Schema.Struct({
  baseName: Schema.String,
  stageLabel: DesktopAppStageLabel,
  displayName: Schema.String,
}));
export type DesktopAppBranding = typeof DesktopAppBranding.Type;
export const DesktopAppBrandingSchema = DesktopAppBranding;

export const DesktopRuntimeInfo = lazyValue(() => Schema.Struct({
  hostArch: DesktopRuntimeArch,
  appArch: DesktopRuntimeArch,
  runningUnderArm64Translation: Schema.Boolean,
}));
export type DesktopRuntimeInfo = typeof DesktopRuntimeInfo.Type;
export const DesktopRuntimeInfoSchema = DesktopRuntimeInfo;

export const DesktopUpdateReleaseNote = lazyValue(() => Schema.Struct({ version: Schema.String, items: Schema.Array(Schema.String) }));
export const DesktopUpdateReleaseNoteSchema = DesktopUpdateReleaseNote;

export const DesktopUpdateState = lazyValue(() => Schema.Struct({
  enabled: Schema.Boolean,
  status: DesktopUpdateStatus,
  channel: DesktopUpdateChannel,
  currentVersion: Schema.String,
  hostArch: DesktopRuntimeArch,
  appArch: DesktopRuntimeArch,
  runningUnderArm64Translation: Schema.Boolean,
  availableVersion: Schema.NullOr(Schema.String),
  downloadedVersion: Schema.NullOr(Schema.String),
  releaseNotes: Schema.Array(DesktopUpdateReleaseNote),
  downloadPercent: Schema.NullOr(Schema.Number),
  checkedAt: Schema.NullOr(Schema.String),
  message: Schema.NullOr(Schema.String),
  errorContext: Schema.NullOr(Schema.Literal("check", "download", "install")),
  canRetry: Schema.Boolean,
}));
export type DesktopUpdateState = typeof DesktopUpdateState.Type;
export const DesktopUpdateStateSchema = DesktopUpdateState;

export const DesktopUpdateActionResult = lazyValue(() => Schema.Struct({
  accepted: Schema.Boolean,
  completed: Schema.Boolean,
  state: DesktopUpdateState,
}));
export type DesktopUpdateActionResult = typeof DesktopUpdateActionResult.Type;
export const DesktopUpdateActionResultSchema = DesktopUpdateActionResult;
export const DesktopUpdateCheckResult = lazyValue(() => Schema.Struct({ checked: Schema.Boolean, state: DesktopUpdateState }));
export type DesktopUpdateCheckResult = typeof DesktopUpdateCheckResult.Type;
export const DesktopUpdateCheckResultSchema = DesktopUpdateCheckResult;

// ---------------------------------------------------------------------------------------------
// Local backends

/** The stable id of the primary local backend, the server embedded in the desktop program. */
export const PRIMARY_LOCAL_ENVIRONMENT_ID = "primary";

export const DesktopEnvironmentBootstrap = lazyValue(() => Schema.Struct({
  id: Schema.String,
  label: Schema.String,
  runningDistro: Schema.optional(Schema.NullOr(Schema.String)),
  httpBaseUrl: Schema.NullOr(Schema.String),
  wsBaseUrl: Schema.NullOr(Schema.String),
  bootstrapToken: Schema.optional(Schema.String),
}));
export type DesktopEnvironmentBootstrap = typeof DesktopEnvironmentBootstrap.Type;
export const DesktopEnvironmentBootstrapSchema = DesktopEnvironmentBootstrap;

/** A secondary backend is usable once it has its credential and both base addresses. */
export const isDesktopEnvironmentBootstrapReady = (bootstrap: DesktopEnvironmentBootstrap): boolean =>
  bootstrap.httpBaseUrl !== null &&
  bootstrap.wsBaseUrl !== null &&
  (bootstrap.id === PRIMARY_LOCAL_ENVIRONMENT_ID || bootstrap.bootstrapToken !== undefined);

// ---------------------------------------------------------------------------------------------
// SSH environments

export const DesktopSshEnvironmentTarget = lazyValue(() => Schema.Struct({
  alias: Schema.String,
  hostname: Schema.String,
  username: Schema.NullOr(Schema.String),
  port: Schema.NullOr(Schema.Number),
}));
export type DesktopSshEnvironmentTarget = typeof DesktopSshEnvironmentTarget.Type;
export const DesktopSshEnvironmentTargetSchema = DesktopSshEnvironmentTarget;

export const DesktopSshHostSource = lazyValue(() => Schema.Literal("ssh-config", "known-hosts"));
export const DesktopDiscoveredSshHost = lazyValue(() => Schema.Struct({
  ...DesktopSshEnvironmentTarget.fields,
  source: DesktopSshHostSource,
}));
export type DesktopDiscoveredSshHost = typeof DesktopDiscoveredSshHost.Type;
export const DesktopDiscoveredSshHostSchema = DesktopDiscoveredSshHost;

export const DesktopSshEnvironmentBootstrap = lazyValue(() => Schema.Struct({
  target: DesktopSshEnvironmentTarget,
  httpBaseUrl: Schema.String,
  wsBaseUrl: Schema.String,
  pairingToken: Schema.NullOr(Schema.String),
  remotePort: Schema.optional(Schema.Number),
  remoteServerKind: Schema.optional(Schema.Literal("external", "managed")),
}));
export type DesktopSshEnvironmentBootstrap = typeof DesktopSshEnvironmentBootstrap.Type;
export const DesktopSshEnvironmentBootstrapSchema = DesktopSshEnvironmentBootstrap;

export const DesktopSshPasswordPromptRequest = lazyValue(() => Schema.Struct({
  requestId: Schema.String,
  destination: Schema.String,
  username: Schema.NullOr(Schema.String),
  prompt: Schema.String,
  expiresAt: Schema.String,
}));
export type DesktopSshPasswordPromptRequest = typeof DesktopSshPasswordPromptRequest.Type;
export const DesktopSshPasswordPromptRequestSchema = DesktopSshPasswordPromptRequest;

export const DesktopSshPasswordPromptCancelledType = "ssh-password-prompt-cancelled";
export const DesktopSshPasswordPromptCancelledResultSchema = lazyValue(() => Schema.Struct({
  type: Schema.Literal(DesktopSshPasswordPromptCancelledType),
  message: Schema.String,
}));
export type DesktopSshPasswordPromptCancelledResult = typeof DesktopSshPasswordPromptCancelledResultSchema.Type;

export const DesktopSshEnvironmentEnsureOptionsSchema = lazyValue(() => Schema.Struct({
  issuePairingToken: Schema.optional(Schema.Boolean),
}));
export const DesktopSshEnvironmentEnsureInputSchema = lazyValue(() => Schema.Struct({
  target: DesktopSshEnvironmentTarget,
  options: Schema.optional(DesktopSshEnvironmentEnsureOptionsSchema),
}));
/** A bootstrap, or the cancelled form when the user dismissed the password prompt. */
export const DesktopSshEnvironmentEnsureResultSchema = lazyValue(() => Schema.Union(
  DesktopSshEnvironmentBootstrap,
  DesktopSshPasswordPromptCancelledResultSchema,
));
export type DesktopSshEnvironmentEnsureResult = typeof DesktopSshEnvironmentEnsureResultSchema.Type;
export const isDesktopSshPasswordPromptCancelled = (
  result: DesktopSshEnvironmentEnsureResult,
): result is DesktopSshPasswordPromptCancelledResult =>
  "type" in result && result.type === DesktopSshPasswordPromptCancelledType;

export const DesktopSshHttpBaseUrlInputSchema = lazyValue(() => Schema.Struct({ httpBaseUrl: Schema.String }));
export const DesktopSshBearerRequestInputSchema = lazyValue(() => Schema.Struct({ httpBaseUrl: Schema.String, bearerToken: Schema.String }));
export const DesktopSshBearerBootstrapInputSchema = lazyValue(() => Schema.Struct({ httpBaseUrl: Schema.String, credential: Schema.String }));
/** A null password answers the prompt with a cancellation. */
export const DesktopSshPasswordPromptResolutionInputSchema = lazyValue(() => Schema.Struct({
  requestId: Schema.String,
  password: Schema.NullOr(Schema.String),
}));

// ---------------------------------------------------------------------------------------------
// Saved environments, exposure, dialogs, WSL

export const PersistedSavedEnvironmentRecord = lazyValue(() => Schema.Struct({
  environmentId: EnvironmentId,
  label: Schema.String,
  wsBaseUrl: Schema.String,
  httpBaseUrl: Schema.String,
  createdAt: Schema.String,
  lastConnectedAt: Schema.NullOr(Schema.String),
  desktopSsh: Schema.optional(DesktopSshEnvironmentTarget),
  relayManaged: Schema.optional(Schema.Struct({ relayUrl: Schema.String })),
}));
export type PersistedSavedEnvironmentRecord = typeof PersistedSavedEnvironmentRecord.Type;
export const PersistedSavedEnvironmentRecordSchema = PersistedSavedEnvironmentRecord;

export const DesktopServerExposureMode = lazyValue(() => Schema.Literal("local-only", "network-accessible"));
export type DesktopServerExposureMode = typeof DesktopServerExposureMode.Type;
export const DesktopServerExposureState = lazyValue(() => Schema.Struct({
  mode: DesktopServerExposureMode,
  endpointUrl: Schema.NullOr(Schema.String),
  advertisedHost: Schema.NullOr(Schema.String),
  tailscaleServeEnabled: Schema.Boolean,
  tailscaleServePort: Schema.Number,
}));
export type DesktopServerExposureState = typeof DesktopServerExposureState.Type;
export const DesktopServerExposureStateSchema = DesktopServerExposureState;

export const DesktopDiscordPresenceStatus = lazyValue(() => Schema.Struct({
  enabled: Schema.Boolean,
  connected: Schema.Boolean,
  discordUserId: Schema.NullOr(Schema.String),
  activity: Schema.NullOr(
    Schema.Struct({ project: Schema.String, branch: Schema.NullOr(Schema.String), startedAt: Schema.String }),
  ),
}));
export type DesktopDiscordPresenceStatus = typeof DesktopDiscordPresenceStatus.Type;
export const DesktopDiscordPresenceStatusSchema = DesktopDiscordPresenceStatus;

export const PickFolderOptions = lazyValue(() => Schema.Struct({
  initialPath: Schema.optional(Schema.NullOr(Schema.String)),
  targetEnvironmentId: Schema.optional(Schema.String),
}));
export type PickFolderOptions = typeof PickFolderOptions.Type;
export const PickFolderOptionsSchema = PickFolderOptions;

/** A file that is too large arrives with an empty `text`, so its content never crosses the bridge. */
export const PickedThemeFile = lazyValue(() => Schema.Struct({ name: Schema.String, size: Schema.Number, text: Schema.String }));
export type PickedThemeFile = typeof PickedThemeFile.Type;
export const PickedThemeFileSchema = PickedThemeFile;

export const DesktopWslDistro = lazyValue(() => Schema.Struct({
  name: Schema.String,
  isDefault: Schema.Boolean,
  version: Schema.Literal(1, 2),
}));
export const DesktopWslDistroSchema = DesktopWslDistro;
export const DesktopWslState = lazyValue(() => Schema.Struct({
  enabled: Schema.Boolean,
  distro: Schema.NullOr(Schema.String),
  available: Schema.Boolean,
  wslOnly: Schema.Boolean,
  distros: Schema.Array(DesktopWslDistro),
  preflightError: Schema.NullOr(Schema.String),
}));
export type DesktopWslState = typeof DesktopWslState.Type;
export const DesktopWslStateSchema = DesktopWslState;

// ---------------------------------------------------------------------------------------------
// In-app browser tabs

export const DesktopPreviewColorScheme = lazyValue(() => Schema.Literal("system", "light", "dark"));
export type DesktopPreviewColorScheme = typeof DesktopPreviewColorScheme.Type;
export const DesktopPreviewColorSchemeSchema = DesktopPreviewColorScheme;

/** Tab ids with surrounding white space are refused, not trimmed. */
export const DesktopPreviewTabIdSchema = ExactNonEmptyString;

const tabPage = { url: Schema.String, title: Schema.String };
export const DesktopPreviewNavStatus = lazyValue(() => Schema.Union(
  Schema.Struct({ kind: Schema.Literal("Idle") }),
  Schema.Struct({ kind: Schema.Literal("Loading"), ...tabPage }),
  Schema.Struct({ kind: Schema.Literal("Success"), ...tabPage }),
  Schema.Struct({ kind: Schema.Literal("LoadFailed"), ...tabPage, code: Schema.Number, description: Schema.String }),
));
export type DesktopPreviewNavStatus = typeof DesktopPreviewNavStatus.Type;
export const DesktopPreviewNavStatusSchema = DesktopPreviewNavStatus;

export const DesktopPreviewTabState = lazyValue(() => Schema.Struct({
  tabId: DesktopPreviewTabIdSchema,
  webContentsId: Schema.NullOr(Schema.Int),
  navStatus: DesktopPreviewNavStatus,
  canGoBack: Schema.Boolean,
  canGoForward: Schema.Boolean,
  zoomFactor: Schema.Number,
  pictureInPicture: Schema.Boolean,
  colorScheme: DesktopPreviewColorScheme,
  controller: Schema.Literal("human", "agent", "none"),
  updatedAt: Schema.String,
}));
export type DesktopPreviewTabState = typeof DesktopPreviewTabState.Type;
export const DesktopPreviewTabStateSchema = DesktopPreviewTabState;

export const DesktopPreviewPointerEvent = lazyValue(() => Schema.Struct({
  tabId: DesktopPreviewTabIdSchema,
  phase: Schema.Literal("move", "click"),
  x: Schema.Number,
  y: Schema.Number,
  sequence: Schema.Int,
  createdAt: Schema.String,
}));
export type DesktopPreviewPointerEvent = typeof DesktopPreviewPointerEvent.Type;
export const DesktopPreviewPointerEventSchema = DesktopPreviewPointerEvent;

export const DesktopPreviewWebviewConfig = lazyValue(() => Schema.Struct({
  partition: Schema.String,
  webPreferences: Schema.String,
  preloadUrl: Schema.NullOr(Schema.String),
}));
export type DesktopPreviewWebviewConfig = typeof DesktopPreviewWebviewConfig.Type;
export const DesktopPreviewWebviewConfigSchema = DesktopPreviewWebviewConfig;

export const DesktopPreviewAnnotationTheme = lazyValue(() => Schema.Struct({
  colorScheme: Schema.Literal("light", "dark"),
  radius: Schema.String,
  background: Schema.String,
  foreground: Schema.String,
  popover: Schema.String,
  popoverForeground: Schema.String,
  primary: Schema.String,
  primaryForeground: Schema.String,
  muted: Schema.String,
  mutedForeground: Schema.String,
  accent: Schema.String,
  accentForeground: Schema.String,
  border: Schema.String,
  input: Schema.String,
  ring: Schema.String,
  fontSans: Schema.String,
  fontMono: Schema.String,
}));
export type DesktopPreviewAnnotationTheme = typeof DesktopPreviewAnnotationTheme.Type;
export const DesktopPreviewAnnotationThemeSchema = DesktopPreviewAnnotationTheme;

// ---------------------------------------------------------------------------------------------
// Element picks and annotations

export const PickedElementStackFrame = lazyValue(() => Schema.Struct({
  functionName: Schema.NullOr(Schema.String),
  fileName: Schema.NullOr(Schema.String),
  lineNumber: Schema.NullOr(Schema.Number),
  columnNumber: Schema.NullOr(Schema.Number),
}));
export const PickedElementStackFrameSchema = PickedElementStackFrame;
export const PickedElementPayload = lazyValue(() => Schema.Struct({
  pageUrl: Schema.String,
  pageTitle: Schema.NullOr(Schema.String),
  tagName: Schema.String,
  selector: Schema.NullOr(Schema.String),
  htmlPreview: Schema.String,
  componentName: Schema.NullOr(Schema.String),
  source: Schema.NullOr(PickedElementStackFrame),
  stack: Schema.Array(PickedElementStackFrame),
  styles: Schema.String,
  pickedAt: Schema.String,
}));
export type PickedElementPayload = typeof PickedElementPayload.Type;
export const PickedElementPayloadSchema = PickedElementPayload;

export const PreviewAnnotationRect = lazyValue(() => Schema.Struct({
  x: Schema.Number,
  y: Schema.Number,
  width: Schema.Number,
  height: Schema.Number,
}));
export const PreviewAnnotationRectSchema = PreviewAnnotationRect;
export const PreviewAnnotationPoint = lazyValue(() => Schema.Struct({ x: Schema.Number, y: Schema.Number }));
export const PreviewAnnotationPointSchema = PreviewAnnotationPoint;
export const PreviewAnnotationElementTarget = lazyValue(() => Schema.Struct({
  id: Schema.String,
  element: PickedElementPayload,
  rect: PreviewAnnotationRect,
}));
export const PreviewAnnotationElementTargetSchema = PreviewAnnotationElementTarget;
export const PreviewAnnotationRegionTarget = lazyValue(() => Schema.Struct({ id: Schema.String, rect: PreviewAnnotationRect }));
export const PreviewAnnotationRegionTargetSchema = PreviewAnnotationRegionTarget;
export const PreviewAnnotationStrokeTarget = lazyValue(() => Schema.Struct({
  id: Schema.String,
  color: Schema.String,
  width: Schema.Number,
  points: Schema.Array(PreviewAnnotationPoint),
  bounds: PreviewAnnotationRect,
}));
export const PreviewAnnotationStrokeTargetSchema = PreviewAnnotationStrokeTarget;
export const PreviewAnnotationStyleChange = lazyValue(() => Schema.Struct({
  targetId: Schema.String,
  selector: Schema.NullOr(Schema.String),
  property: Schema.String,
  previousValue: Schema.String,
  value: Schema.String,
}));
export const PreviewAnnotationStyleChangeSchema = PreviewAnnotationStyleChange;
export const PreviewAnnotationScreenshot = lazyValue(() => Schema.Struct({
  dataUrl: Schema.String,
  width: Schema.Number,
  height: Schema.Number,
  cropRect: PreviewAnnotationRect,
}));
export const PreviewAnnotationScreenshotSchema = PreviewAnnotationScreenshot;
export const PreviewAnnotationPayload = lazyValue(() => Schema.Struct({
  id: Schema.String,
  pageUrl: Schema.String,
  pageTitle: Schema.NullOr(Schema.String),
  comment: Schema.String,
  elements: Schema.Array(PreviewAnnotationElementTarget),
  regions: Schema.Array(PreviewAnnotationRegionTarget),
  strokes: Schema.Array(PreviewAnnotationStrokeTarget),
  styleChanges: Schema.Array(PreviewAnnotationStyleChange),
  screenshot: Schema.NullOr(PreviewAnnotationScreenshot),
  createdAt: Schema.String,
}));
export type PreviewAnnotationPayload = typeof PreviewAnnotationPayload.Type;
export const PreviewAnnotationPayloadSchema = PreviewAnnotationPayload;
export const PreviewAnnotationSubmission = lazyValue(() => Schema.Literal("attach", "send"));
export const PreviewAnnotationSubmissionSchema = PreviewAnnotationSubmission;
export const PreviewAnnotationSubmissionResult = lazyValue(() => Schema.Struct({
  annotation: PreviewAnnotationPayload,
  submission: PreviewAnnotationSubmission,
}));
export type PreviewAnnotationSubmissionResult = typeof PreviewAnnotationSubmissionResult.Type;
export const PreviewAnnotationSubmissionResultSchema = PreviewAnnotationSubmissionResult;

// ---------------------------------------------------------------------------------------------
// Inputs of the preview commands

const tab = { tabId: DesktopPreviewTabIdSchema };
export const DesktopPreviewTabInputSchema = lazyValue(() => Schema.Struct(tab));
export const DesktopPreviewRegisterWebviewInputSchema = lazyValue(() => Schema.Struct({
  ...tab,
  webContentsId: Schema.Int.pipe(Schema.greaterThan(0)),
}));
export const DesktopPreviewNavigateInputSchema = lazyValue(() => Schema.Struct({ ...tab, url: Schema.String }));
export const DesktopPreviewConfigInputSchema = lazyValue(() => Schema.Struct({ environmentId: EnvironmentId }));
export const DesktopPreviewSetColorSchemeInputSchema = lazyValue(() => Schema.Struct({ ...tab, colorScheme: DesktopPreviewColorScheme }));
export const DesktopPreviewAnnotationThemeInputSchema = lazyValue(() => Schema.Struct({ theme: DesktopPreviewAnnotationTheme }));
export const DesktopPreviewAutomationClickInputSchema = lazyValue(() => Schema.Struct({ ...tab, input: PreviewAutomationClickInput }));
export const DesktopPreviewAutomationTypeInputSchema = lazyValue(() => Schema.Struct({ ...tab, input: PreviewAutomationTypeInput }));
export const DesktopPreviewAutomationPressInputSchema = lazyValue(() => Schema.Struct({ ...tab, input: PreviewAutomationPressInput }));
export const DesktopPreviewAutomationScrollInputSchema = lazyValue(() => Schema.Struct({ ...tab, input: PreviewAutomationScrollInput }));
export const DesktopPreviewAutomationEvaluateInputSchema = lazyValue(() => Schema.Struct({
  ...tab,
  input: PreviewAutomationEvaluateInput,
}));
export const DesktopPreviewAutomationWaitForInputSchema = lazyValue(() => Schema.Struct({ ...tab, input: PreviewAutomationWaitForInput }));
