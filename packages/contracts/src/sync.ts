import { Order, Schema } from "effect";
import { NonNegativeInt, PositiveInt, TrimmedNonEmptyString } from "./baseSchemas.ts";
import { lazyValue } from "./lazyValue.ts";

export const SyncDeviceId = TrimmedNonEmptyString.pipe(Schema.brand("SyncDeviceId")).annotations({
  identifier: "SyncDeviceId",
});
export type SyncDeviceId = typeof SyncDeviceId.Type;
export const SyncMutationId = TrimmedNonEmptyString.pipe(Schema.brand("SyncMutationId")).annotations({
  identifier: "SyncMutationId",
});
export type SyncMutationId = typeof SyncMutationId.Type;
export const SyncCursor = TrimmedNonEmptyString.pipe(Schema.brand("SyncCursor")).annotations({
  identifier: "SyncCursor",
});
export type SyncCursor = typeof SyncCursor.Type;

export const SyncDocumentKind = lazyValue(() => Schema.Literal(
  "client-settings",
  "server-settings",
  "environment-settings",
  "environments",
));
export type SyncDocumentKind = typeof SyncDocumentKind.Type;

export const SyncDocumentKey = lazyValue(() => Schema.Struct({ kind: SyncDocumentKind, id: TrimmedNonEmptyString }).annotations({
  identifier: "SyncDocumentKey",
}));
export type SyncDocumentKey = typeof SyncDocumentKey.Type;

/** A hybrid logical clock. */
export const SyncClock = lazyValue(() => Schema.Struct({
  wallTimeMs: NonNegativeInt,
  logical: NonNegativeInt,
  nodeId: SyncDeviceId,
}).annotations({ identifier: "SyncClock" }));
export type SyncClock = typeof SyncClock.Type;

/** Wall time, then logical count, then node id as text, so equal clocks converge alike on every device. */
export const SyncClockOrder: Order.Order<SyncClock> = Order.combine(
  Order.combine(
    Order.mapInput(Order.number, (clock: SyncClock) => clock.wallTimeMs),
    Order.mapInput(Order.number, (clock: SyncClock) => clock.logical),
  ),
  Order.mapInput(Order.string, (clock: SyncClock) => clock.nodeId),
);
export const compareSyncClocks = (a: SyncClock, b: SyncClock): -1 | 0 | 1 => SyncClockOrder(a, b);

export const SyncMutationOperation = lazyValue(() => Schema.Literal("set", "delete"));
export type SyncMutationOperation = typeof SyncMutationOperation.Type;

/** One change of one independently mergeable setting. */
export const SyncMutation = lazyValue(() => Schema.Struct({
  id: SyncMutationId,
  deviceId: SyncDeviceId,
  document: SyncDocumentKey,
  // An RFC 6901 JSON Pointer into the document.
  path: Schema.String,
  operation: SyncMutationOperation,
  value: Schema.optionalWith(Schema.Unknown, { exact: true }),
  clock: SyncClock,
}).annotations({ identifier: "SyncMutation" }));
export type SyncMutation = typeof SyncMutation.Type;

export const SyncPushRequest = lazyValue(() => Schema.Struct({
  deviceId: SyncDeviceId,
  mutations: Schema.Array(SyncMutation),
}).annotations({ identifier: "SyncPushRequest" }));
export type SyncPushRequest = typeof SyncPushRequest.Type;

export const SyncPushResponse = lazyValue(() => Schema.Struct({
  acceptedMutationIds: Schema.Array(SyncMutationId),
  cursor: SyncCursor,
}).annotations({ identifier: "SyncPushResponse" }));
export type SyncPushResponse = typeof SyncPushResponse.Type;

export const SyncPullRequest = lazyValue(() => Schema.Struct({
  deviceId: SyncDeviceId,
  after: Schema.optionalWith(SyncCursor, { exact: true }),
  limit: PositiveInt,
}).annotations({ identifier: "SyncPullRequest" }));
export type SyncPullRequest = typeof SyncPullRequest.Type;

export const SyncPullResponse = lazyValue(() => Schema.Struct({
  mutations: Schema.Array(SyncMutation),
  cursor: SyncCursor,
  hasMore: Schema.Boolean,
}).annotations({ identifier: "SyncPullResponse" }));
export type SyncPullResponse = typeof SyncPullResponse.Type;
