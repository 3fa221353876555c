import { Either, Schema } from "effect";
import { ThreadId, TrimmedNonEmptyString, EnvironmentId, PortSchema } from "./baseSchemas.ts";
import { ErrorCause } from "./domainValues.ts";
import { lazyValue } from "./lazyValue.ts";

export const PREVIEW_PAGE_URL_MAX_LENGTH = 2048;
export const PREVIEW_PAGE_TITLE_MAX_LENGTH = 512;
export const PREVIEW_TAB_ID_MAX_LENGTH = 128;

export const PreviewPageUrl = TrimmedNonEmptyString.pipe(Schema.maxLength(PREVIEW_PAGE_URL_MAX_LENGTH));
export const PreviewPageTitle = Schema.String.pipe(Schema.maxLength(PREVIEW_PAGE_TITLE_MAX_LENGTH));
export const PreviewTabId = TrimmedNonEmptyString.pipe(Schema.maxLength(PREVIEW_TAB_ID_MAX_LENGTH)).annotations({
  identifier: "PreviewTabId",
});
export type PreviewTabId = typeof PreviewTabId.Type;

// ---------------------------------------------------------------------------------------------
// Viewports

export const PREVIEW_VIEWPORT_MIN_DIMENSION = 240;
export const PREVIEW_VIEWPORT_MAX_DIMENSION = 3840;
export const PREVIEW_VIEWPORT_MAX_AREA = 8_294_400;

export const PreviewViewportDimension = Schema.Int.pipe(
  Schema.between(PREVIEW_VIEWPORT_MIN_DIMENSION, PREVIEW_VIEWPORT_MAX_DIMENSION),
);

const withinMaxArea =
  (message: string) =>
  (size: { readonly width: number; readonly height: number }): true | string =>
    size.width * size.height <= PREVIEW_VIEWPORT_MAX_AREA ? true : message;

const viewportAreaMessage = `Viewport area must not exceed ${PREVIEW_VIEWPORT_MAX_AREA} pixels.`;

export const PreviewViewportSize = lazyValue(() => Schema.Struct({
  width: PreviewViewportDimension,
  height: PreviewViewportDimension,
}).pipe(Schema.filter(withinMaxArea(viewportAreaMessage))));
export type PreviewViewportSize = typeof PreviewViewportSize.Type;

/** The measured page viewport; smaller than the selectable minimum when fill follows a narrow panel. */
export const PreviewRenderedViewportSize = lazyValue(() => Schema.Struct({
  width: Schema.Int.pipe(Schema.greaterThan(0)),
  height: Schema.Int.pipe(Schema.greaterThan(0)),
}));
export type PreviewRenderedViewportSize = typeof PreviewRenderedViewportSize.Type;

export const PREVIEW_VIEWPORT_PRESET_IDS = [
  "iphone-se",
  "iphone-xr",
  "iphone-12-pro",
  "iphone-14-pro-max",
  "pixel-7",
  "samsung-galaxy-s8-plus",
  "samsung-galaxy-s20-ultra",
  "ipad-mini",
  "ipad-air",
  "ipad-pro",
  "surface-pro-7",
  "surface-duo",
  "galaxy-z-fold-5",
  "asus-zenbook-fold",
  "samsung-galaxy-a51-71",
  "nest-hub",
  "nest-hub-max",
] as const;
export const PreviewViewportPresetId = lazyValue(() => Schema.Literal(...PREVIEW_VIEWPORT_PRESET_IDS));
export type PreviewViewportPresetId = typeof PreviewViewportPresetId.Type;

/** Preset ids that stored sessions may still carry; never accepted in a new resize request. */
export const LEGACY_PREVIEW_VIEWPORT_PRESET_IDS = [
  "desktop-1920x1080",
  "desktop-1440x900",
  "laptop-1366x768",
  "laptop-1280x800",
  "ipad-pro-11",
  "iphone-15-pro",
  "pixel-8",
  "galaxy-s24",
] as const;
export const PreviewViewportStoredPresetId = lazyValue(() => Schema.Literal(
  ...PREVIEW_VIEWPORT_PRESET_IDS,
  ...LEGACY_PREVIEW_VIEWPORT_PRESET_IDS,
));

export const PreviewViewportFill = lazyValue(() => Schema.TaggedStruct("fill", {}));
export const PreviewViewportFreeform = lazyValue(() => Schema.TaggedStruct("freeform", {
  width: PreviewViewportDimension,
  height: PreviewViewportDimension,
}).pipe(Schema.filter(withinMaxArea(viewportAreaMessage))));
export const PreviewViewportPreset = lazyValue(() => Schema.TaggedStruct("preset", {
  width: PreviewViewportDimension,
  height: PreviewViewportDimension,
  presetId: PreviewViewportStoredPresetId,
}).pipe(Schema.filter(withinMaxArea(viewportAreaMessage))));
export const PreviewViewportSetting = lazyValue(() => Schema.Union(PreviewViewportFill, PreviewViewportFreeform, PreviewViewportPreset));
export type PreviewViewportSetting = typeof PreviewViewportSetting.Type;

export const FILL_PREVIEW_VIEWPORT: PreviewViewportSetting = { _tag: "fill" };

// ---------------------------------------------------------------------------------------------
// Sessions

const pageStatus = { url: PreviewPageUrl, title: PreviewPageTitle };
export const PreviewNavStatus = lazyValue(() => Schema.Union(
  Schema.TaggedStruct("Idle", {}),
  Schema.TaggedStruct("Loading", pageStatus),
  Schema.TaggedStruct("Success", pageStatus),
  Schema.TaggedStruct("LoadFailed", { ...pageStatus, code: Schema.Int, description: Schema.String }),
));
export type PreviewNavStatus = typeof PreviewNavStatus.Type;

export const PreviewSessionSnapshot = lazyValue(() => Schema.Struct({
  threadId: TrimmedNonEmptyString,
  tabId: PreviewTabId,
  navStatus: PreviewNavStatus,
  canGoBack: Schema.Boolean,
  canGoForward: Schema.Boolean,
  viewport: Schema.optional(PreviewViewportSetting),
  updatedAt: Schema.String,
}));
export type PreviewSessionSnapshot = typeof PreviewSessionSnapshot.Type;

/** Older servers leave the viewport out; that means fill. */
export const previewSessionViewport = (snapshot: PreviewSessionSnapshot): PreviewViewportSetting =>
  snapshot.viewport ?? FILL_PREVIEW_VIEWPORT;

export const PreviewOpenInput = lazyValue(() => Schema.Struct({ threadId: ThreadId, url: Schema.optional(PreviewPageUrl) }));
export const PreviewNavigateInput = lazyValue(() => Schema.Struct({
  threadId: ThreadId,
  tabId: PreviewTabId,
  url: PreviewPageUrl,
  resolvedTitle: Schema.optional(PreviewPageTitle),
}));
export const PreviewReportStatusInput = lazyValue(() => Schema.Struct({
  threadId: ThreadId,
  tabId: PreviewTabId,
  navStatus: PreviewNavStatus,
  canGoBack: Schema.Boolean,
  canGoForward: Schema.Boolean,
}));
export const PreviewRefreshInput = lazyValue(() => Schema.Struct({ threadId: ThreadId, tabId: PreviewTabId }));
export const PreviewResizeInput = lazyValue(() => Schema.Struct({
  threadId: ThreadId,
  tabId: PreviewTabId,
  viewport: PreviewViewportSetting,
}));
export const PreviewCloseInput = lazyValue(() => Schema.Struct({ threadId: ThreadId, tabId: Schema.optional(PreviewTabId) }));
export const PreviewListInput = lazyValue(() => Schema.Struct({ threadId: ThreadId }));

export const PreviewListResult = lazyValue(() => Schema.Struct({
  sessions: Schema.Array(PreviewSessionSnapshot),
  serverEpoch: TrimmedNonEmptyString,
  revision: Schema.NonNegativeInt,
}));
export type PreviewListResult = typeof PreviewListResult.Type;

const previewEventBase = {
  threadId: TrimmedNonEmptyString,
  tabId: PreviewTabId,
  createdAt: Schema.String,
  serverEpoch: TrimmedNonEmptyString,
  revision: Schema.Int.pipe(Schema.greaterThanOrEqualTo(1)),
};
export const PreviewEvent = lazyValue(() => Schema.Union(
  Schema.Struct({ type: Schema.Literal("opened"), ...previewEventBase, snapshot: PreviewSessionSnapshot }),
  Schema.Struct({ type: Schema.Literal("navigated"), ...previewEventBase, snapshot: PreviewSessionSnapshot }),
  Schema.Struct({ type: Schema.Literal("resized"), ...previewEventBase, snapshot: PreviewSessionSnapshot }),
  Schema.Struct({
    type: Schema.Literal("failed"),
    ...previewEventBase,
    url: PreviewPageUrl,
    title: PreviewPageTitle,
    code: Schema.Int,
    description: Schema.String,
  }),
  Schema.Struct({ type: Schema.Literal("closed"), ...previewEventBase }),
));
export type PreviewEvent = typeof PreviewEvent.Type;

/**
 * Whether a client following `serverEpoch` at `appliedRevision` should apply an incoming preview
 * list answer: a different epoch is a new server process and always wins; an older revision is stale.
 */
export const shouldApplyPreviewList = (
  current: { readonly serverEpoch: string; readonly revision: number } | undefined,
  incoming: Pick<PreviewListResult, "serverEpoch" | "revision">,
): boolean =>
  current === undefined || incoming.serverEpoch !== current.serverEpoch || incoming.revision >= current.revision;

/** An event applies only to the server process the client follows, and never goes back in revision. */
export const shouldApplyPreviewEvent = (
  current: { readonly serverEpoch: string; readonly revision: number },
  event: Pick<PreviewEvent, "serverEpoch" | "revision">,
): boolean => event.serverEpoch === current.serverEpoch && event.revision >= current.revision;

export const PreviewUrlResolution = lazyValue(() => Schema.Struct({
  requestedUrl: Schema.String,
  resolvedUrl: Schema.String,
  resolutionKind: Schema.Literal("direct", "direct-private-network"),
  environmentId: EnvironmentId,
}));
export type PreviewUrlResolution = typeof PreviewUrlResolution.Type;

// ---------------------------------------------------------------------------------------------
// Discovered local servers

export const DiscoveredLocalServer = lazyValue(() => Schema.Struct({
  host: TrimmedNonEmptyString,
  port: PortSchema,
  url: PreviewPageUrl,
  processName: Schema.NullOr(TrimmedNonEmptyString),
  pid: Schema.NullOr(Schema.Int.pipe(Schema.greaterThan(0))),
  terminal: Schema.NullOr(Schema.Struct({ threadId: ThreadId, terminalId: TrimmedNonEmptyString })),
}));
export type DiscoveredLocalServer = typeof DiscoveredLocalServer.Type;
export const DiscoveredLocalServerList = lazyValue(() => Schema.Struct({
  servers: Schema.Array(DiscoveredLocalServer),
  scannedAt: Schema.String,
}));
export type DiscoveredLocalServerList = typeof DiscoveredLocalServerList.Type;

// ---------------------------------------------------------------------------------------------
// Errors

export class PreviewSessionLookupError extends Schema.TaggedError<PreviewSessionLookupError>()(
  "PreviewSessionLookupError",
  { threadId: Schema.String, tabId: Schema.String },
) {
  override get message() {
    return `Unknown preview session: thread=${this.threadId}, tab=${this.tabId}`;
  }
}

/** Carries the input's length, never the input itself. */
export class PreviewInvalidUrlError extends Schema.TaggedError<PreviewInvalidUrlError>()("PreviewInvalidUrlError", {
  inputLength: Schema.Number,
  reason: Schema.Literal("empty", "parse", "unsupported-protocol", "unexpected"),
  protocol: Schema.optional(Schema.String),
  cause: ErrorCause,
}) {
  override get message() {
    const reason = this.protocol === undefined ? this.reason : `${this.reason}: ${this.protocol}`;
    return `Invalid preview URL (${reason}; input length ${this.inputLength}).`;
  }
}

/**
 * A tab refused because its thread, or the server, already has the most tabs it allows open; or, for a client
 * other than the owner, because the paired clients together already hold their share of the server's tabs.
 */
export class PreviewTabLimitError extends Schema.TaggedError<PreviewTabLimitError>()("PreviewTabLimitError", {
  threadId: Schema.String,
  limit: Schema.Number,
  scope: Schema.Literal("thread", "server", "pairedClients"),
}) {
  override get message() {
    if (this.scope === "pairedClients")
      return `The server's paired clients already have ${this.limit} browser tabs open, the most they may; close one to open another.`;
    return `${this.scope === "thread" ? "This thread" : "The server"} already has ${this.limit} browser tabs open, the most it allows; close one to open another.`;
  }
}

export const PreviewError = lazyValue(() => Schema.Union(PreviewSessionLookupError, PreviewInvalidUrlError, PreviewTabLimitError));
export type PreviewError = typeof PreviewError.Type;

// ---------------------------------------------------------------------------------------------
// Navigation URLs

const ipv4 = (host: string): ReadonlyArray<number> | undefined => {
  const parts = host.split(".");
  if (parts.length !== 4 || !parts.every((p) => /^\d{1,3}$/.test(p))) return undefined;
  const bytes = parts.map(Number);
  return bytes.every((b) => b <= 255) ? bytes : undefined;
};

/** localhost and the like: the preview's own machine. */
export const isLoopbackHost = (hostname: string): boolean => {
  const host = hostname.toLowerCase().replace(/^\[|\]$/g, "");
  if (host === "localhost" || host.endsWith(".localhost") || host === "::1" || host === "0.0.0.0") return true;
  return ipv4(host)?.[0] === 127;
};

/** Addresses of the local network: RFC 1918, link-local, unique-local IPv6 and mDNS names. */
export const isPrivateNetworkHost = (hostname: string): boolean => {
  const host = hostname.toLowerCase().replace(/^\[|\]$/g, "");
  if (host.endsWith(".local")) return true;
  if (/^f[cd][0-9a-f]{2}:/.test(host) || /^fe[89ab][0-9a-f]:/.test(host)) return true;
  const bytes = ipv4(host);
  if (bytes === undefined) return false;
  const [a, b] = bytes as [number, number, number, number];
  return a === 10 || (a === 172 && b >= 16 && b <= 31) || (a === 192 && b === 168) || (a === 169 && b === 254);
};

const HAS_SCHEME = /^[a-z][a-z0-9+.-]*:\/\//i;
// Schemes written without "//" that must not be mistaken for a "host:port" text.
const OPAQUE_SCHEME = /^(javascript|data|file|mailto|about|blob|vbscript|view-source|chrome|ftp):/i;

/**
 * Resolves what the user or an agent typed into a page URL. Text without a scheme opens with http on
 * loopback and local-network hosts and with https elsewhere; only http and https are ever opened. A
 * refusal carries the input's length, never the input.
 */
export const resolvePreviewUrl = (
  input: string,
  environmentId: EnvironmentId,
): Either.Either<PreviewUrlResolution, PreviewInvalidUrlError> => {
  const fail = (reason: PreviewInvalidUrlError["reason"], protocol?: string) =>
    Either.left(
      new PreviewInvalidUrlError({
        inputLength: input.length,
        reason,
        cause: null,
        ...(protocol === undefined ? {} : { protocol }),
      }),
    );
  try {
    const text = input.trim();
    if (text === "") return fail("empty");
    const opaque = OPAQUE_SCHEME.exec(text);
    if (opaque !== null && !HAS_SCHEME.test(text)) return fail("unsupported-protocol", `${opaque[1]!.toLowerCase()}:`);
    let candidate = text;
    if (!HAS_SCHEME.test(text)) {
      let probe: URL;
      try {
        probe = new URL(`http://${text}`);
      } catch {
        return fail("parse");
      }
      const local = isLoopbackHost(probe.hostname) || isPrivateNetworkHost(probe.hostname);
      candidate = `${local ? "http" : "https"}://${text}`;
    }
    let url: URL;
    try {
      url = new URL(candidate);
    } catch {
      return fail("parse");
    }
    if (url.protocol !== "http:" && url.protocol !== "https:") return fail("unsupported-protocol", url.protocol);
    if (url.hostname === "") return fail("parse");
    return Either.right({
      requestedUrl: input,
      resolvedUrl: url.href,
      resolutionKind: isPrivateNetworkHost(url.hostname) ? "direct-private-network" : "direct",
      environmentId,
    });
  } catch {
    return fail("unexpected");
  }
};
