import { Effect, Either, ParseResult, Schema } from "effect";

const trim = (text: string): string => text.trim();

/** Text with white space removed at both ends, when decoding and when encoding. */
export const TrimmedString = Schema.transform(Schema.String, Schema.String, {
  strict: true,
  decode: trim,
  encode: trim,
}).annotations({ identifier: "TrimmedString" });

/** Trimmed text that is not empty once trimmed. */
export const TrimmedNonEmptyString = TrimmedString.pipe(Schema.minLength(1)).annotations({
  identifier: "TrimmedNonEmptyString",
});
export type TrimmedNonEmptyString = typeof TrimmedNonEmptyString.Type;

export const NonNegativeInt = Schema.Int.pipe(Schema.greaterThanOrEqualTo(0)).annotations({
  identifier: "NonNegativeInt",
});
export const PositiveInt = Schema.Int.pipe(Schema.greaterThanOrEqualTo(1)).annotations({ identifier: "PositiveInt" });
export const PortSchema = Schema.Int.pipe(Schema.between(1, 65535)).annotations({ identifier: "Port" });

/**
 * A point in time as ISO-8601 text. Only checked to be a string: times written by other builds or outside
 * programs must never make a whole record unreadable.
 */
export const IsoDateTime = Schema.String.annotations({ identifier: "IsoDateTime" });
export type IsoDateTime = typeof IsoDateTime.Type;

/** A UTC point in time that is parsed while decoding; text that is not a date-time is refused. */
export const DateTimeUtc = Schema.DateTimeUtc;

/**
 * An array whose elements that fail to decode are dropped instead of failing the whole array, so a client
 * keeps working when a newer server adds element kinds. Encoding writes the plain array.
 */
export const ForwardCompatibleArray = <A, I, R>(element: Schema.Schema<A, I, R>) => {
  const decodeElement = ParseResult.decodeUnknown(element);
  const encodeAll = ParseResult.encodeUnknown(Schema.Array(element));
  return Schema.transformOrFail(Schema.Array(Schema.Unknown), Schema.Array(Schema.typeSchema(element)), {
    strict: true,
    decode: (items, options) =>
      Effect.map(
        Effect.forEach(items, (item) => Effect.either(decodeElement(item, options))),
        (results) => results.flatMap((result) => (Either.isRight(result) ? [result.right] : [])),
      ),
    encode: (items, options) => encodeAll(items, options),
  });
};

/** A branded identifier: trimmed, non-empty text whose brand keeps one kind of id from standing for another. */
export const makeEntityId = <const B extends string>(brand: B) =>
  TrimmedNonEmptyString.pipe(Schema.brand(brand)).annotations({ identifier: brand });

export const ProjectId = makeEntityId("ProjectId");
export type ProjectId = typeof ProjectId.Type;
export const ThreadId = makeEntityId("ThreadId");
export type ThreadId = typeof ThreadId.Type;
export const MessageId = makeEntityId("MessageId");
export type MessageId = typeof MessageId.Type;
export const CommandId = makeEntityId("CommandId");
export type CommandId = typeof CommandId.Type;
/** A command's correlation id is its command id. */
export const CorrelationId = CommandId;
export type CorrelationId = CommandId;
export const EventId = makeEntityId("EventId");
export type EventId = typeof EventId.Type;
export const TurnId = makeEntityId("TurnId");
export type TurnId = typeof TurnId.Type;
export const EnvironmentId = makeEntityId("EnvironmentId");
export type EnvironmentId = typeof EnvironmentId.Type;
export const ApprovalRequestId = makeEntityId("ApprovalRequestId");
export type ApprovalRequestId = typeof ApprovalRequestId.Type;
export const ProviderItemId = makeEntityId("ProviderItemId");
export type ProviderItemId = typeof ProviderItemId.Type;
export const RuntimeTaskId = makeEntityId("RuntimeTaskId");
export type RuntimeTaskId = typeof RuntimeTaskId.Type;
export const CheckpointRef = makeEntityId("CheckpointRef");
export type CheckpointRef = typeof CheckpointRef.Type;
export const RuntimeSessionId = makeEntityId("RuntimeSessionId");
export type RuntimeSessionId = typeof RuntimeSessionId.Type;
export const RuntimeItemId = makeEntityId("RuntimeItemId");
export type RuntimeItemId = typeof RuntimeItemId.Type;
export const RuntimeRequestId = makeEntityId("RuntimeRequestId");
export type RuntimeRequestId = typeof RuntimeRequestId.Type;
export const AuthSessionId = makeEntityId("AuthSessionId");
export type AuthSessionId = typeof AuthSessionId.Type;

/** Plans carry no brand of their own. */
export const OrchestrationProposedPlanId = TrimmedNonEmptyString;
export type OrchestrationProposedPlanId = typeof OrchestrationProposedPlanId.Type;

export const RpcClientId = NonNegativeInt.pipe(Schema.brand("RpcClientId")).annotations({ identifier: "RpcClientId" });
export type RpcClientId = typeof RpcClientId.Type;

const hex = (byte: number): string => byte.toString(16).padStart(2, "0");

/** Random version-4 UUID text from the platform's cryptographic random source. */
export const randomUUID = (): string => {
  const bytes = new Uint8Array(16);
  globalThis.crypto.getRandomValues(bytes);
  bytes[6] = (bytes[6]! & 0x0f) | 0x40;
  bytes[8] = (bytes[8]! & 0x3f) | 0x80;
  const text = Array.from(bytes, hex).join("");
  return `${text.slice(0, 8)}-${text.slice(8, 12)}-${text.slice(12, 16)}-${text.slice(16, 20)}-${text.slice(20)}`;
};
