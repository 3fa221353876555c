import { Schema } from "effect";
import { TrimmedNonEmptyString } from "./baseSchemas.ts";
import { lazyValue } from "./lazyValue.ts";

const SLUG_PATTERN = /^[a-zA-Z][a-zA-Z0-9_-]*$/;
const MAX_SLUG_LENGTH = 64;

const slug = TrimmedNonEmptyString.pipe(Schema.maxLength(MAX_SLUG_LENGTH), Schema.pattern(SLUG_PATTERN));

/** A driver implementation kind. The set is open so settings written by other builds always load. */
export const ProviderDriverKind = slug.pipe(Schema.brand("ProviderDriverKind")).annotations({
  identifier: "ProviderDriverKind",
});
export type ProviderDriverKind = typeof ProviderDriverKind.Type;

/** One configured use of a driver; the routing key of threads, sessions and runtime events. */
export const ProviderInstanceId = slug.pipe(Schema.brand("ProviderInstanceId")).annotations({
  identifier: "ProviderInstanceId",
});
export type ProviderInstanceId = typeof ProviderInstanceId.Type;

export const BUILT_IN_PROVIDER_DRIVER_KINDS = ["codex", "claudeAgent"] as const;

/** The instance that stands for a driver when nothing else is configured has the driver's own name. */
export const defaultInstanceIdForDriver = (driver: ProviderDriverKind): ProviderInstanceId =>
  driver as string as ProviderInstanceId;

export const isProviderDriverKind = (value: unknown): value is ProviderDriverKind =>
  typeof value === "string" &&
  value.length > 0 &&
  value.length <= MAX_SLUG_LENGTH &&
  value === value.trim() &&
  SLUG_PATTERN.test(value);

export const ProviderInstanceEnvironmentVariable = lazyValue(() => Schema.Struct({
  name: TrimmedNonEmptyString.pipe(Schema.maxLength(128), Schema.pattern(/^[a-zA-Z_][a-zA-Z0-9_]*$/)),
  value: Schema.optionalWith(Schema.String, { exact: true, default: () => "" }),
  sensitive: Schema.optionalWith(Schema.Boolean, { exact: true, default: () => false }),
  valueRedacted: Schema.optionalWith(Schema.Boolean, { exact: true }),
}).annotations({ identifier: "ProviderInstanceEnvironmentVariable" }));
export type ProviderInstanceEnvironmentVariable = typeof ProviderInstanceEnvironmentVariable.Type;

export const ProviderInstanceEnvironment = lazyValue(() => Schema.Array(ProviderInstanceEnvironmentVariable));
export type ProviderInstanceEnvironment = typeof ProviderInstanceEnvironment.Type;

export const ProviderInstanceConfig = lazyValue(() => Schema.Struct({
  driver: ProviderDriverKind,
  displayName: Schema.optionalWith(TrimmedNonEmptyString, { exact: true }),
  accentColor: Schema.optionalWith(TrimmedNonEmptyString, { exact: true }),
  environment: Schema.optionalWith(ProviderInstanceEnvironment, { exact: true }),
  enabled: Schema.optionalWith(Schema.Boolean, { exact: true }),
  // The driver's own settings: opaque here and kept verbatim, so an unknown driver's envelope survives.
  config: Schema.optionalWith(Schema.Unknown, { exact: true }),
}).annotations({ identifier: "ProviderInstanceConfig" }));
export type ProviderInstanceConfig = typeof ProviderInstanceConfig.Type;

// Map keys cannot be trimmed while decoding; the slug pattern already refuses surrounding blanks.
const ProviderInstanceIdKey = Schema.String.pipe(
  Schema.maxLength(MAX_SLUG_LENGTH),
  Schema.pattern(SLUG_PATTERN),
  Schema.brand("ProviderInstanceId"),
);

// A record drops keys that do not match its key schema; a malformed instance id must fail instead.
const ObjectWithSlugKeys = lazyValue(() => Schema.Record({ key: Schema.String, value: Schema.Unknown }).pipe(
  Schema.filter((object) => Object.keys(object).every(isProviderDriverKind), {
    message: () => "every key must be a provider instance id",
  }),
));

export const ProviderInstanceConfigMap = Schema.compose(
  ObjectWithSlugKeys,
  Schema.Record({ key: ProviderInstanceIdKey, value: ProviderInstanceConfig }),
  { strict: false },
).annotations({ identifier: "ProviderInstanceConfigMap" });
export type ProviderInstanceConfigMap = typeof ProviderInstanceConfigMap.Type;
