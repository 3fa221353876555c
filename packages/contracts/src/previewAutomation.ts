import { Schema } from "effect";
import { EnvironmentId, PortSchema, ThreadId, TrimmedNonEmptyString } from "./baseSchemas.ts";
import { ErrorCause, ExactNonEmptyString, JsonValue } from "./domainValues.ts";
import {
  PREVIEW_VIEWPORT_MAX_AREA,
  PreviewRenderedViewportSize,
  PreviewTabId,
  PreviewViewportDimension,
  PreviewViewportPresetId,
  PreviewViewportSetting,
} from "./preview.ts";
import { ProviderInstanceId } from "./providerInstance.ts";
import { lazyValue } from "./lazyValue.ts";

export const PREVIEW_AUTOMATION_URL_MAX_LENGTH = 2048;
export const PREVIEW_AUTOMATION_MAX_TIMEOUT_MS = 60_000;
export const PREVIEW_AUTOMATION_DEFAULT_TIMEOUT_MS = 15_000;
export const PREVIEW_AUTOMATION_EXPRESSION_MAX_LENGTH = 64_000;

/** Refused, not trimmed, when it carries surrounding white space. */
export const PreviewAutomationUrl = ExactNonEmptyString.pipe(Schema.maxLength(PREVIEW_AUTOMATION_URL_MAX_LENGTH));
/** A Playwright selector, preferably by role or text. */
export const PreviewAutomationLocator = TrimmedNonEmptyString;
/** A CSS selector; the locator is preferred. */
export const PreviewAutomationSelector = TrimmedNonEmptyString;
export const PreviewAutomationTimeoutMs = Schema.Int.pipe(
  Schema.greaterThan(0),
  Schema.lessThanOrEqualTo(PREVIEW_AUTOMATION_MAX_TIMEOUT_MS),
);

export const PREVIEW_AUTOMATION_V1_OPERATIONS = [
  "status",
  "open",
  "navigate",
  "snapshot",
  "click",
  "type",
  "press",
  "scroll",
  "evaluate",
  "waitFor",
  "recordingStart",
  "recordingStop",
] as const;
export const PREVIEW_AUTOMATION_OPERATIONS = [...PREVIEW_AUTOMATION_V1_OPERATIONS, "resize", "setColorScheme"] as const;
export const PreviewAutomationOperation = lazyValue(() => Schema.Literal(...PREVIEW_AUTOMATION_OPERATIONS));
export type PreviewAutomationOperation = typeof PreviewAutomationOperation.Type;

/** Recording is no longer offered: current hosts leave these out of their list and refuse them. */
export const PREVIEW_AUTOMATION_RETIRED_OPERATIONS: ReadonlyArray<PreviewAutomationOperation> = [
  "recordingStart",
  "recordingStop",
];
export const previewAutomationRetiredOperationMessage = (operation: PreviewAutomationOperation): string =>
  `Preview ${operation} is no longer supported.`;

const target = {
  tabId: Schema.optional(PreviewTabId),
};
const timeout = { timeoutMs: Schema.optional(PreviewAutomationTimeoutMs) };
const selectorOrLocator = {
  selector: Schema.optional(PreviewAutomationSelector),
  locator: Schema.optional(PreviewAutomationLocator),
};

const atMostOneOfSelectorOrLocator = (input: { readonly selector?: unknown; readonly locator?: unknown }) =>
  input.selector !== undefined && input.locator !== undefined ? "Provide at most one of selector or locator." : true;

export const PreviewAutomationTabTargetInput = lazyValue(() => Schema.Struct(target));

export const PreviewAutomationOpenInput = lazyValue(() => Schema.Struct({
  ...target,
  url: Schema.optional(PreviewAutomationUrl),
  open: Schema.optional(Schema.Boolean),
  show: Schema.optional(Schema.Boolean),
  reuseExistingTab: Schema.optional(Schema.Boolean),
}).pipe(
  Schema.filter((input) =>
    input.tabId !== undefined && input.reuseExistingTab === false
      ? "tabId cannot be combined with reuseExistingTab=false."
      : true,
  ),
));
export type PreviewAutomationOpenInput = typeof PreviewAutomationOpenInput.Type;

/** `open` wins over its earlier name `show`; with neither the preview is revealed. */
export const previewAutomationOpenReveals = (input: PreviewAutomationOpenInput): boolean =>
  input.open ?? input.show ?? true;
/** Absent means reuse the named or current tab. */
export const previewAutomationOpenReusesTab = (input: PreviewAutomationOpenInput): boolean =>
  input.reuseExistingTab ?? true;

export const BrowserNavigationTarget = lazyValue(() => Schema.Union(
  Schema.Struct({ kind: Schema.Literal("url"), url: PreviewAutomationUrl }),
  Schema.Struct({
    kind: Schema.Literal("environment-port"),
    port: PortSchema,
    protocol: Schema.optionalWith(Schema.Literal("http", "https"), { default: () => "http" as const }),
    path: Schema.optional(Schema.String),
  }),
));
export type BrowserNavigationTarget = typeof BrowserNavigationTarget.Type;

export const PreviewAutomationNavigateInput = lazyValue(() => Schema.Struct({
  ...target,
  url: Schema.optional(PreviewAutomationUrl),
  target: Schema.optional(BrowserNavigationTarget),
  readiness: Schema.optionalWith(Schema.Literal("load", "domContentLoaded", "none"), {
    default: () => "load" as const,
  }),
  ...timeout,
}).pipe(
  Schema.filter((input) =>
    (input.url === undefined) === (input.target === undefined) ? "Provide exactly one of url or target." : true,
  ),
));
export type PreviewAutomationNavigateInput = typeof PreviewAutomationNavigateInput.Type;

export const PreviewAutomationResizeInput = lazyValue(() => Schema.Struct({
  ...target,
  mode: Schema.Literal("fill", "freeform", "preset"),
  preset: Schema.optional(PreviewViewportPresetId),
  width: Schema.optional(PreviewViewportDimension),
  height: Schema.optional(PreviewViewportDimension),
  orientation: Schema.optional(Schema.Literal("portrait", "landscape")),
  ...timeout,
}).pipe(
  Schema.filter((input) => {
    const hasWidth = input.width !== undefined;
    const hasHeight = input.height !== undefined;
    const hasPreset = input.preset !== undefined;
    const hasOrientation = input.orientation !== undefined;
    if (hasWidth !== hasHeight) return "Custom dimensions require both width and height.";
    if (input.mode === "fill") {
      return hasPreset || hasWidth || hasOrientation
        ? "Fill mode does not accept a preset, dimensions, or orientation."
        : true;
    }
    if (input.mode === "freeform" && (!hasWidth || hasPreset || hasOrientation)) {
      return "Freeform mode requires width and height and does not accept a preset or orientation.";
    }
    if (input.mode === "preset" && (!hasPreset || hasWidth)) {
      return "Preset mode requires a preset and does not accept custom dimensions.";
    }
    if (hasWidth && input.width! * input.height! > PREVIEW_VIEWPORT_MAX_AREA) {
      return `Custom viewport area must not exceed ${PREVIEW_VIEWPORT_MAX_AREA} pixels.`;
    }
    return true;
  }),
));
export type PreviewAutomationResizeInput = typeof PreviewAutomationResizeInput.Type;

/**
 * The viewport a valid resize input applies. A preset keeps its native orientation (portrait when its
 * height is at least its width) unless the input asks for the other one, which swaps its sides.
 */
export const previewViewportSettingFromResize = (
  input: PreviewAutomationResizeInput,
  presetSize: (presetId: PreviewViewportPresetId) => { readonly width: number; readonly height: number },
): PreviewViewportSetting => {
  switch (input.mode) {
    case "fill":
      return { _tag: "fill" };
    case "freeform":
      return { _tag: "freeform", width: input.width!, height: input.height! };
    case "preset": {
      const presetId = input.preset!;
      const size = presetSize(presetId);
      const nativePortrait = size.height >= size.width;
      const portrait = input.orientation === undefined ? nativePortrait : input.orientation === "portrait";
      return portrait === nativePortrait
        ? { _tag: "preset", width: size.width, height: size.height, presetId }
        : { _tag: "preset", width: size.height, height: size.width, presetId };
    }
  }
};

export const PreviewAutomationResizeResult = lazyValue(() => Schema.Struct({
  tabId: PreviewTabId,
  setting: PreviewViewportSetting,
  viewport: PreviewRenderedViewportSize,
}));

export const PreviewAutomationColorScheme = lazyValue(() => Schema.Literal("system", "light", "dark"));
export type PreviewAutomationColorScheme = typeof PreviewAutomationColorScheme.Type;
export const PreviewAutomationSetColorSchemeInput = lazyValue(() => Schema.Struct({
  ...target,
  colorScheme: PreviewAutomationColorScheme,
}));
export const PreviewAutomationSetColorSchemeResult = lazyValue(() => Schema.Struct({
  tabId: PreviewTabId,
  colorScheme: PreviewAutomationColorScheme,
}));

export const PreviewAutomationClickInput = lazyValue(() => Schema.Struct({
  ...target,
  ...selectorOrLocator,
  x: Schema.optional(Schema.Finite),
  y: Schema.optional(Schema.Finite),
  ...timeout,
}).pipe(
  Schema.filter((input) => {
    const hasX = input.x !== undefined;
    if (hasX !== (input.y !== undefined)) return "Coordinates require both x and y.";
    const targets = Number(input.selector !== undefined) + Number(input.locator !== undefined) + Number(hasX);
    return targets === 1 ? true : "Provide exactly one click target.";
  }),
));
export type PreviewAutomationClickInput = typeof PreviewAutomationClickInput.Type;

/** Without a selector or locator the text goes into the focused element. */
export const PreviewAutomationTypeInput = lazyValue(() => Schema.Struct({
  ...target,
  text: Schema.String,
  ...selectorOrLocator,
  clear: Schema.optionalWith(Schema.Boolean, { default: () => false }),
  ...timeout,
}).pipe(Schema.filter(atMostOneOfSelectorOrLocator)));
export type PreviewAutomationTypeInput = typeof PreviewAutomationTypeInput.Type;

export const PreviewAutomationKeyModifier = lazyValue(() => Schema.Literal("Alt", "Control", "Meta", "Shift"));
export const PreviewAutomationPressInput = lazyValue(() => Schema.Struct({
  ...target,
  key: ExactNonEmptyString,
  modifiers: Schema.optional(Schema.Array(PreviewAutomationKeyModifier)),
}));
export type PreviewAutomationPressInput = typeof PreviewAutomationPressInput.Type;

/** An absent delta scrolls by 0 on that axis, but at least one must be given. */
export const PreviewAutomationScrollInput = lazyValue(() => Schema.Struct({
  ...target,
  deltaX: Schema.optional(Schema.Finite),
  deltaY: Schema.optional(Schema.Finite),
  ...selectorOrLocator,
}).pipe(
  Schema.filter((input) => {
    const both = atMostOneOfSelectorOrLocator(input);
    if (both !== true) return both;
    return input.deltaX === undefined && input.deltaY === undefined ? "Provide deltaX or deltaY." : true;
  }),
));
export type PreviewAutomationScrollInput = typeof PreviewAutomationScrollInput.Type;

export const PreviewAutomationEvaluateInput = lazyValue(() => Schema.Struct({
  ...target,
  expression: ExactNonEmptyString.pipe(Schema.maxLength(PREVIEW_AUTOMATION_EXPRESSION_MAX_LENGTH)),
  awaitPromise: Schema.optionalWith(Schema.Boolean, { default: () => true }),
  returnByValue: Schema.optionalWith(Schema.Boolean, { default: () => true }),
}));
export type PreviewAutomationEvaluateInput = typeof PreviewAutomationEvaluateInput.Type;

export const PreviewAutomationWaitForInput = lazyValue(() => Schema.Struct({
  ...target,
  ...selectorOrLocator,
  text: Schema.optional(TrimmedNonEmptyString),
  urlIncludes: Schema.optional(TrimmedNonEmptyString),
  ...timeout,
}).pipe(
  Schema.filter((input) => {
    const both = atMostOneOfSelectorOrLocator(input);
    if (both !== true) return both;
    const any =
      input.selector !== undefined ||
      input.locator !== undefined ||
      input.text !== undefined ||
      input.urlIncludes !== undefined;
    return any ? true : "Provide at least one wait condition.";
  }),
));
export type PreviewAutomationWaitForInput = typeof PreviewAutomationWaitForInput.Type;

// ---------------------------------------------------------------------------------------------
// Status and snapshot records

export const PreviewAutomationStatus = lazyValue(() => Schema.Struct({
  available: Schema.Boolean,
  visible: Schema.Boolean,
  tabId: Schema.NullOr(PreviewTabId),
  url: Schema.NullOr(Schema.String),
  title: Schema.NullOr(Schema.String),
  loading: Schema.Boolean,
  viewportSetting: Schema.optional(PreviewViewportSetting),
  viewport: Schema.optional(PreviewRenderedViewportSize),
}));
export type PreviewAutomationStatus = typeof PreviewAutomationStatus.Type;

export const PreviewAutomationElement = lazyValue(() => Schema.Struct({
  tag: Schema.String,
  role: Schema.NullOr(Schema.String),
  name: Schema.String,
  selector: Schema.String,
  x: Schema.Number,
  y: Schema.Number,
  width: Schema.Number,
  height: Schema.Number,
}));
export const PreviewAutomationConsoleEntry = lazyValue(() => Schema.Struct({
  level: Schema.String,
  text: Schema.String,
  timestamp: Schema.String,
  source: Schema.optional(Schema.String),
}));
export const PreviewAutomationNetworkEntry = lazyValue(() => Schema.Struct({
  url: Schema.String,
  method: Schema.String,
  status: Schema.NullOr(Schema.Number),
  failed: Schema.Boolean,
  errorText: Schema.optional(Schema.String),
  timestamp: Schema.String,
}));
export const PreviewAutomationActionEvent = lazyValue(() => Schema.Struct({
  id: Schema.String,
  action: Schema.String,
  status: Schema.Literal("running", "succeeded", "failed", "interrupted"),
  startedAt: Schema.String,
  completedAt: Schema.optional(Schema.String),
  error: Schema.optional(Schema.String),
}));
export const PreviewAutomationScreenshot = lazyValue(() => Schema.Struct({
  mimeType: Schema.Literal("image/png"),
  data: Schema.String,
  width: Schema.Int,
  height: Schema.Int,
}));
export const PreviewAutomationSnapshot = lazyValue(() => Schema.Struct({
  url: Schema.String,
  title: Schema.String,
  loading: Schema.Boolean,
  visibleText: Schema.String,
  interactiveElements: Schema.Array(PreviewAutomationElement),
  accessibilityTree: JsonValue,
  consoleEntries: Schema.Array(PreviewAutomationConsoleEntry),
  networkEntries: Schema.Array(PreviewAutomationNetworkEntry),
  actionTimeline: Schema.Array(PreviewAutomationActionEvent),
  screenshot: PreviewAutomationScreenshot,
}));
export type PreviewAutomationSnapshot = typeof PreviewAutomationSnapshot.Type;
/** What a desktop host answers: the snapshot without its image. */
export const PreviewAutomationPageSnapshot = PreviewAutomationSnapshot.pipe(Schema.omit("screenshot"));
export type PreviewAutomationPageSnapshot = typeof PreviewAutomationPageSnapshot.Type;

export const PreviewAutomationRecordingStatus = lazyValue(() => Schema.Struct({
  tabId: PreviewTabId,
  recording: Schema.Boolean,
  startedAt: Schema.NullOr(Schema.String),
}));
export const PreviewAutomationRecordingArtifact = lazyValue(() => Schema.Struct({
  id: Schema.String,
  tabId: PreviewTabId,
  path: Schema.String,
  mimeType: Schema.String,
  sizeBytes: Schema.Int,
  createdAt: Schema.String,
}));

// ---------------------------------------------------------------------------------------------
// Hosts, requests and responses

export const PreviewAutomationClientId = TrimmedNonEmptyString.pipe(Schema.maxLength(128));
export const PreviewAutomationConnectionId = TrimmedNonEmptyString.pipe(Schema.maxLength(64));

export const PreviewAutomationHostIdentity = lazyValue(() => Schema.Struct({
  clientId: PreviewAutomationClientId,
  environmentId: EnvironmentId,
}));
export const PreviewAutomationHost = lazyValue(() => Schema.Struct({
  ...PreviewAutomationHostIdentity.fields,
  supportedOperations: Schema.optional(Schema.Array(PreviewAutomationOperation)),
}));
export type PreviewAutomationHost = typeof PreviewAutomationHost.Type;

/** A host that advertises nothing predates the list and understands exactly the V1 operations. */
export const previewAutomationHostOperations = (
  host: Pick<PreviewAutomationHost, "supportedOperations">,
): ReadonlyArray<PreviewAutomationOperation> => host.supportedOperations ?? PREVIEW_AUTOMATION_V1_OPERATIONS;

export const previewAutomationHostSupports = (
  host: Pick<PreviewAutomationHost, "supportedOperations">,
  operation: PreviewAutomationOperation,
): boolean => previewAutomationHostOperations(host).includes(operation);

export const PreviewAutomationHostFocus = lazyValue(() => Schema.Struct({
  ...PreviewAutomationHostIdentity.fields,
  connectionId: PreviewAutomationConnectionId,
  focused: Schema.Boolean,
}));

export const PreviewAutomationRequest = lazyValue(() => Schema.Struct({
  requestId: TrimmedNonEmptyString,
  threadId: ThreadId,
  tabId: Schema.optional(PreviewTabId),
  tabIdExplicit: Schema.optional(Schema.Boolean),
  operation: PreviewAutomationOperation,
  input: JsonValue,
  timeoutMs: Schema.Int.pipe(Schema.greaterThan(0)),
}));
export type PreviewAutomationRequest = typeof PreviewAutomationRequest.Type;

export const PreviewAutomationStreamEvent = lazyValue(() => Schema.Union(
  Schema.Struct({ type: Schema.Literal("connected"), connectionId: PreviewAutomationConnectionId }),
  Schema.Struct({
    type: Schema.Literal("request"),
    connectionId: PreviewAutomationConnectionId,
    request: PreviewAutomationRequest,
  }),
));
export type PreviewAutomationStreamEvent = typeof PreviewAutomationStreamEvent.Type;

export const PreviewAutomationResponse = lazyValue(() => Schema.Struct({
  clientId: PreviewAutomationClientId,
  connectionId: PreviewAutomationConnectionId,
  requestId: TrimmedNonEmptyString,
  ok: Schema.Boolean,
  result: Schema.optional(Schema.Unknown),
  error: Schema.optional(
    Schema.Struct({ _tag: TrimmedNonEmptyString, message: Schema.String, detail: Schema.optional(Schema.Unknown) }),
  ),
}));
export type PreviewAutomationResponse = typeof PreviewAutomationResponse.Type;

// ---------------------------------------------------------------------------------------------
// Errors

const scopeFields = {
  operation: PreviewAutomationOperation,
  environmentId: EnvironmentId,
  threadId: ThreadId,
  providerSessionId: TrimmedNonEmptyString,
  providerInstanceId: ProviderInstanceId,
};
const requestFields = {
  ...scopeFields,
  clientId: TrimmedNonEmptyString,
  connectionId: PreviewAutomationConnectionId,
  requestId: TrimmedNonEmptyString,
  tabId: Schema.optional(PreviewTabId),
  timeoutMs: Schema.Int.pipe(Schema.greaterThan(0)),
};
export const PreviewAutomationRemoteDetailKind = lazyValue(() => Schema.Literal("null", "array", "object", "string", "number", "boolean"));
// Only the host's error tag, the length of its message and the kind of its detail are kept.
const remoteDiagnostics = {
  remoteTag: TrimmedNonEmptyString,
  remoteMessageLength: Schema.NonNegativeInt,
  remoteDetailKind: Schema.optional(PreviewAutomationRemoteDetailKind),
  cause: ErrorCause,
};
const optionalRemoteDiagnostics = {
  remoteTag: Schema.optional(TrimmedNonEmptyString),
  remoteMessageLength: Schema.optional(Schema.NonNegativeInt),
  remoteDetailKind: Schema.optional(PreviewAutomationRemoteDetailKind),
  cause: Schema.optional(ErrorCause),
};

/** The kind of a host's error detail, as kept in the remote diagnostics. */
export const previewAutomationDetailKind = (detail: unknown): typeof PreviewAutomationRemoteDetailKind.Type => {
  if (detail === null) return "null";
  if (Array.isArray(detail)) return "array";
  switch (typeof detail) {
    case "string":
      return "string";
    case "number":
      return "number";
    case "boolean":
      return "boolean";
    default:
      return "object";
  }
};

export class PreviewAutomationUnavailableError extends Schema.TaggedError<PreviewAutomationUnavailableError>()(
  "PreviewAutomationUnavailableError",
  {
    capability: Schema.Literal("preview"),
    environmentId: EnvironmentId,
    threadId: ThreadId,
    providerSessionId: TrimmedNonEmptyString,
    providerInstanceId: ProviderInstanceId,
  },
) {
  override get message() {
    return `MCP credential does not grant the ${this.capability} capability.`;
  }
}

export class PreviewAutomationNoAvailableHostError extends Schema.TaggedError<PreviewAutomationNoAvailableHostError>()(
  "PreviewAutomationNoAvailableHostError",
  {
    ...scopeFields,
    clientId: Schema.optional(TrimmedNonEmptyString),
    connectionId: Schema.optional(PreviewAutomationConnectionId),
    requestId: Schema.optional(TrimmedNonEmptyString),
    tabId: Schema.optional(PreviewTabId),
    timeoutMs: Schema.optional(Schema.Int.pipe(Schema.greaterThan(0))),
    ...optionalRemoteDiagnostics,
  },
) {
  override get message() {
    return `No preview automation host is available for ${this.operation} in environment ${this.environmentId}.`;
  }
}

export class PreviewAutomationUnsupportedClientError extends Schema.TaggedError<PreviewAutomationUnsupportedClientError>()(
  "PreviewAutomationUnsupportedClientError",
  { ...requestFields, ...remoteDiagnostics },
) {
  override get message() {
    return `Preview automation client ${this.clientId} does not support ${this.operation}.`;
  }
}

export class PreviewAutomationTabNotFoundError extends Schema.TaggedError<PreviewAutomationTabNotFoundError>()(
  "PreviewAutomationTabNotFoundError",
  { ...requestFields, ...remoteDiagnostics },
) {
  override get message() {
    return this.tabId === undefined
      ? `No active preview tab was found for ${this.operation}.`
      : `Preview tab ${this.tabId} was not found for ${this.operation}.`;
  }
}

export class PreviewAutomationTimeoutError extends Schema.TaggedError<PreviewAutomationTimeoutError>()(
  "PreviewAutomationTimeoutError",
  { ...requestFields, ...optionalRemoteDiagnostics },
) {
  override get message() {
    return `Preview automation ${this.operation} timed out after ${this.timeoutMs}ms.`;
  }
}

export class PreviewAutomationControlInterruptedError extends Schema.TaggedError<PreviewAutomationControlInterruptedError>()(
  "PreviewAutomationControlInterruptedError",
  { ...requestFields, ...remoteDiagnostics },
) {
  override get message() {
    return `Preview automation ${this.operation} was interrupted on client ${this.clientId}.`;
  }
}

export class PreviewAutomationExecutionError extends Schema.TaggedError<PreviewAutomationExecutionError>()(
  "PreviewAutomationExecutionError",
  { ...requestFields, ...remoteDiagnostics },
) {
  override get message() {
    return `Preview automation ${this.operation} failed on client ${this.clientId}.`;
  }
}

export class PreviewAutomationInvalidSelectorError extends Schema.TaggedError<PreviewAutomationInvalidSelectorError>()(
  "PreviewAutomationInvalidSelectorError",
  {
    ...requestFields,
    ...remoteDiagnostics,
    selectorKind: Schema.optional(Schema.Literal("locator", "selector")),
    selectorLength: Schema.optional(Schema.NonNegativeInt),
  },
) {
  override get message() {
    return this.selectorKind !== undefined && this.selectorLength !== undefined
      ? `Preview automation ${this.operation} received an invalid ${this.selectorKind} (${this.selectorLength} characters).`
      : `Preview automation ${this.operation} received an invalid selector.`;
  }
}

export class PreviewAutomationTargetNotEditableError extends Schema.TaggedError<PreviewAutomationTargetNotEditableError>()(
  "PreviewAutomationTargetNotEditableError",
  {
    ...requestFields,
    ...remoteDiagnostics,
    selectorKind: Schema.optional(Schema.Literal("focused-element", "locator", "selector")),
    selectorLength: Schema.optional(Schema.NonNegativeInt),
  },
) {
  override get message() {
    if (this.selectorKind === "focused-element") {
      return `Preview automation ${this.operation} requires an editable focused element.`;
    }
    return this.selectorKind !== undefined && this.selectorLength !== undefined
      ? `Preview automation ${this.operation} requires an editable ${this.selectorKind} (${this.selectorLength} characters).`
      : `Preview automation ${this.operation} requires an editable target.`;
  }
}

export class PreviewAutomationResultTooLargeError extends Schema.TaggedError<PreviewAutomationResultTooLargeError>()(
  "PreviewAutomationResultTooLargeError",
  { ...requestFields, ...remoteDiagnostics, maximumBytes: Schema.optional(Schema.Int.pipe(Schema.greaterThan(0))) },
) {
  override get message() {
    return this.maximumBytes === undefined
      ? `Preview automation ${this.operation} produced a result that is too large.`
      : `Preview automation ${this.operation} produced a result larger than ${this.maximumBytes} bytes.`;
  }
}

export class PreviewAutomationClientDisconnectedError extends Schema.TaggedError<PreviewAutomationClientDisconnectedError>()(
  "PreviewAutomationClientDisconnectedError",
  requestFields,
) {
  override get message() {
    return `Preview automation client ${this.clientId} disconnected during ${this.operation}.`;
  }
}

export class PreviewAutomationRequestQueueClosedError extends Schema.TaggedError<PreviewAutomationRequestQueueClosedError>()(
  "PreviewAutomationRequestQueueClosedError",
  requestFields,
) {
  override get message() {
    return `Preview automation client ${this.clientId} stopped accepting ${this.operation} requests.`;
  }
}

export class PreviewAutomationRemoteUnavailableError extends Schema.TaggedError<PreviewAutomationRemoteUnavailableError>()(
  "PreviewAutomationRemoteUnavailableError",
  { ...requestFields, ...remoteDiagnostics },
) {
  override get message() {
    return `Preview automation ${this.operation} is unavailable on client ${this.clientId}.`;
  }
}

export class PreviewAutomationMalformedResponseError extends Schema.TaggedError<PreviewAutomationMalformedResponseError>()(
  "PreviewAutomationMalformedResponseError",
  requestFields,
) {
  override get message() {
    return `Preview automation client ${this.clientId} returned a malformed response for ${this.operation}.`;
  }
}

export const PreviewAutomationError = lazyValue(() => Schema.Union(
  PreviewAutomationUnavailableError,
  PreviewAutomationNoAvailableHostError,
  PreviewAutomationUnsupportedClientError,
  PreviewAutomationTabNotFoundError,
  PreviewAutomationTimeoutError,
  PreviewAutomationControlInterruptedError,
  PreviewAutomationExecutionError,
  PreviewAutomationInvalidSelectorError,
  PreviewAutomationTargetNotEditableError,
  PreviewAutomationResultTooLargeError,
  PreviewAutomationClientDisconnectedError,
  PreviewAutomationRequestQueueClosedError,
  PreviewAutomationRemoteUnavailableError,
  PreviewAutomationMalformedResponseError,
));
export type PreviewAutomationError = typeof PreviewAutomationError.Type;
