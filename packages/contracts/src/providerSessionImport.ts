import { Schema } from "effect";
import { IsoDateTime, NonNegativeInt, PositiveInt, ProjectId, ThreadId, TrimmedNonEmptyString } from "./baseSchemas.ts";
import { ProviderDriverKind, ProviderInstanceId } from "./providerInstance.ts";
import { lazyValue } from "./lazyValue.ts";

/** A session an agent program kept on disk, which the server can import as a thread. */
export const StoredProviderSession = lazyValue(() => Schema.Struct({
  providerInstanceId: ProviderInstanceId,
  provider: ProviderDriverKind,
  providerSessionId: TrimmedNonEmptyString,
  title: TrimmedNonEmptyString,
  preview: Schema.String,
  cwd: Schema.NullOr(TrimmedNonEmptyString),
  model: Schema.NullOr(TrimmedNonEmptyString),
  createdAt: Schema.NullOr(IsoDateTime),
  updatedAt: Schema.NullOr(IsoDateTime),
  messageCount: NonNegativeInt,
  importedThreadId: Schema.NullOr(ThreadId),
}).annotations({ identifier: "StoredProviderSession" }));
export type StoredProviderSession = typeof StoredProviderSession.Type;

export const StoredProviderSessionListInput = lazyValue(() => Schema.Struct({
  limit: Schema.optionalWith(PositiveInt, { exact: true }),
}).annotations({ identifier: "StoredProviderSessionListInput" }));
export type StoredProviderSessionListInput = typeof StoredProviderSessionListInput.Type;

export const StoredProviderSessionListResult = lazyValue(() => Schema.Struct({
  sessions: Schema.Array(StoredProviderSession),
}).annotations({ identifier: "StoredProviderSessionListResult" }));
export type StoredProviderSessionListResult = typeof StoredProviderSessionListResult.Type;

export const StoredProviderSessionImportInput = lazyValue(() => Schema.Struct({
  providerInstanceId: ProviderInstanceId,
  providerSessionId: TrimmedNonEmptyString,
  projectId: ProjectId,
  model: TrimmedNonEmptyString,
  title: Schema.optionalWith(TrimmedNonEmptyString, { exact: true }),
}).annotations({ identifier: "StoredProviderSessionImportInput" }));
export type StoredProviderSessionImportInput = typeof StoredProviderSessionImportInput.Type;

export const StoredProviderSessionImportResult = lazyValue(() => Schema.Struct({
  threadId: ThreadId,
  importedMessageCount: NonNegativeInt,
  // The session had been imported before; the existing thread is returned.
  alreadyImported: Schema.Boolean,
  continuationAvailable: Schema.Boolean,
}).annotations({ identifier: "StoredProviderSessionImportResult" }));
export type StoredProviderSessionImportResult = typeof StoredProviderSessionImportResult.Type;

export class StoredProviderSessionImportError extends Schema.TaggedError<StoredProviderSessionImportError>()(
  "StoredProviderSessionImportError",
  { operation: Schema.Literal("list", "read", "import"), reason: TrimmedNonEmptyString },
) {
  override get message() {
    return `Could not ${this.operation} provider session: ${this.reason}`;
  }
}
