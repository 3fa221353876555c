import { Schema } from "effect";
import { ThreadId, TrimmedNonEmptyString } from "./baseSchemas.ts";
import { JsonValue } from "./domainValues.ts";
import { lazyValue } from "./lazyValue.ts";

export const AssetResource = lazyValue(() => Schema.Union(
  Schema.TaggedStruct("workspace-file", {
    threadId: ThreadId,
    // Relative to the thread's workspace root.
    path: TrimmedNonEmptyString.pipe(Schema.maxLength(1024)),
  }),
  Schema.TaggedStruct("attachment", { attachmentId: TrimmedNonEmptyString.pipe(Schema.maxLength(256)) }),
  Schema.TaggedStruct("project-favicon", { cwd: TrimmedNonEmptyString.pipe(Schema.maxLength(1024)) }),
).annotations({ identifier: "AssetResource" }));
export type AssetResource = typeof AssetResource.Type;

export const AssetCreateUrlInput = lazyValue(() => Schema.Struct({ resource: AssetResource }).annotations({
  identifier: "AssetCreateUrlInput",
}));
export type AssetCreateUrlInput = typeof AssetCreateUrlInput.Type;

export const AssetCreateUrlResult = lazyValue(() => Schema.Struct({
  relativeUrl: TrimmedNonEmptyString.pipe(Schema.maxLength(4096)),
  expiresAt: Schema.Number,
}).annotations({ identifier: "AssetCreateUrlResult" }));
export type AssetCreateUrlResult = typeof AssetCreateUrlResult.Type;

/** While an asset stays on screen its URL is renewed this often. */
export const ASSET_URL_REFRESH_INTERVAL_MS = 30 * 60 * 1000;

const resourceOnly = { resource: AssetResource };
const resourceAndCause = { resource: AssetResource, cause: JsonValue };

export class AssetWorkspaceContextNotFoundError extends Schema.TaggedError<AssetWorkspaceContextNotFoundError>()("AssetWorkspaceContextNotFoundError", resourceOnly) {
  override get message() {
    return "Workspace context was not found.";
  }
}

export class AssetWorkspaceContextResolutionError extends Schema.TaggedError<AssetWorkspaceContextResolutionError>()("AssetWorkspaceContextResolutionError", resourceAndCause) {
  override get message() {
    return "Failed to resolve workspace context.";
  }
}

export class AssetWorkspaceRootNormalizationError extends Schema.TaggedError<AssetWorkspaceRootNormalizationError>()("AssetWorkspaceRootNormalizationError", resourceAndCause) {
  override get message() {
    return "Failed to normalize the workspace root.";
  }
}

export class AssetWorkspacePathValidationError extends Schema.TaggedError<AssetWorkspacePathValidationError>()("AssetWorkspacePathValidationError", resourceAndCause) {
  override get message() {
    return "Workspace file path must be relative to the project root.";
  }
}

export class AssetPreviewTypeValidationError extends Schema.TaggedError<AssetPreviewTypeValidationError>()("AssetPreviewTypeValidationError", resourceOnly) {
  override get message() {
    return "Only browser documents and images can be previewed.";
  }
}

export class AssetWorkspaceAssetInspectionError extends Schema.TaggedError<AssetWorkspaceAssetInspectionError>()("AssetWorkspaceAssetInspectionError", resourceAndCause) {
  override get message() {
    return "Failed to inspect the workspace asset.";
  }
}

export class AssetWorkspaceAssetNotFoundError extends Schema.TaggedError<AssetWorkspaceAssetNotFoundError>()("AssetWorkspaceAssetNotFoundError", resourceOnly) {
  override get message() {
    return "Workspace asset was not found.";
  }
}

export class AssetWorkspaceResolutionError extends Schema.TaggedError<AssetWorkspaceResolutionError>()("AssetWorkspaceResolutionError", resourceAndCause) {
  override get message() {
    return "Failed to resolve workspace.";
  }
}

export class AssetAttachmentNotFoundError extends Schema.TaggedError<AssetAttachmentNotFoundError>()("AssetAttachmentNotFoundError", resourceOnly) {
  override get message() {
    return "Attachment was not found.";
  }
}

export class AssetProjectFaviconResolutionError extends Schema.TaggedError<AssetProjectFaviconResolutionError>()("AssetProjectFaviconResolutionError", resourceAndCause) {
  override get message() {
    return "Failed to resolve project favicon.";
  }
}

export class AssetProjectFaviconInspectionError extends Schema.TaggedError<AssetProjectFaviconInspectionError>()("AssetProjectFaviconInspectionError", resourceAndCause) {
  override get message() {
    return "Failed to inspect the project favicon.";
  }
}

export class AssetProjectFaviconNotFoundError extends Schema.TaggedError<AssetProjectFaviconNotFoundError>()("AssetProjectFaviconNotFoundError", resourceOnly) {
  override get message() {
    return "Project favicon was not found.";
  }
}

export class AssetSigningKeyLoadError extends Schema.TaggedError<AssetSigningKeyLoadError>()("AssetSigningKeyLoadError", resourceAndCause) {
  override get message() {
    return "Failed to load the asset signing key.";
  }
}

export const AssetAccessError = lazyValue(() => Schema.Union(
  AssetWorkspaceContextNotFoundError,
  AssetWorkspaceContextResolutionError,
  AssetWorkspaceRootNormalizationError,
  AssetWorkspacePathValidationError,
  AssetPreviewTypeValidationError,
  AssetWorkspaceAssetInspectionError,
  AssetWorkspaceAssetNotFoundError,
  AssetWorkspaceResolutionError,
  AssetAttachmentNotFoundError,
  AssetProjectFaviconResolutionError,
  AssetProjectFaviconInspectionError,
  AssetProjectFaviconNotFoundError,
  AssetSigningKeyLoadError,
).annotations({ identifier: "AssetAccessError" }));
export type AssetAccessError = typeof AssetAccessError.Type;
