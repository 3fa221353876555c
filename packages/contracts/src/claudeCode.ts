import { Schema } from "effect";
import { TrimmedNonEmptyString } from "./baseSchemas.ts";
import { JsonObject, JsonValue } from "./domainValues.ts";
import { lazyValue } from "./lazyValue.ts";

// ---------------------------------------------------------------------------------------------
// The Claude Code CLI's own user settings file

export const ClaudeCodeJsonObject = JsonObject;
export type ClaudeCodeJsonObject = JsonObject;

export const ClaudeCodeSchemaSource = lazyValue(() => Schema.Struct({
  origin: Schema.Literal("bundled", "remote"),
  url: Schema.String,
  fetchedAt: Schema.NullOr(Schema.String),
}));

/** `knownToCli` is null when the CLI program was not available for inspection. */
export const ClaudeCodeUnknownKey = lazyValue(() => Schema.Struct({
  key: Schema.String,
  knownToCli: Schema.NullOr(Schema.Boolean),
}));

export const ClaudeCodeSettingsSync = lazyValue(() => Schema.Struct({
  status: Schema.Literal("pushed", "skipped", "failed"),
  detail: Schema.NullOr(Schema.String),
  version: Schema.optional(Schema.NullOr(Schema.Number)),
}));

export const ClaudeCodeSettingsSnapshot = lazyValue(() => Schema.Struct({
  version: Schema.Literal(1),
  path: Schema.String,
  exists: Schema.Boolean,
  settings: ClaudeCodeJsonObject,
  schema: JsonValue,
  schemaSource: ClaudeCodeSchemaSource,
  excludedKeys: Schema.Array(Schema.String),
  unknownKeys: Schema.Array(ClaudeCodeUnknownKey),
  cli: Schema.Struct({ path: Schema.NullOr(Schema.String), version: Schema.NullOr(Schema.String) }),
  sync: Schema.optional(ClaudeCodeSettingsSync),
}));
export type ClaudeCodeSettingsSnapshot = typeof ClaudeCodeSettingsSnapshot.Type;

export const ClaudeCodeGetSettingsInput = lazyValue(() => Schema.Struct({ refresh: Schema.optional(Schema.Boolean) }));

export const ClaudeCodeUpdateSettingsInput = lazyValue(() => Schema.Struct({
  patch: Schema.optional(ClaudeCodeJsonObject),
  replace: Schema.optional(ClaudeCodeJsonObject),
}));
export type ClaudeCodeUpdateSettingsInput = typeof ClaudeCodeUpdateSettingsInput.Type;

/**
 * The settings document an update produces: `replace` wins over `patch`; otherwise each patch key is
 * set at the top level and a null value removes the key.
 */
export const applyClaudeCodeSettingsUpdate = (
  current: ClaudeCodeJsonObject,
  input: ClaudeCodeUpdateSettingsInput,
): ClaudeCodeJsonObject => {
  if (input.replace !== undefined) return input.replace;
  const next: Record<string, unknown> = { ...current };
  for (const [key, value] of Object.entries(input.patch ?? {})) {
    if (value === null) delete next[key];
    else next[key] = value;
  }
  return next;
};

// ---------------------------------------------------------------------------------------------
// The published Claude model catalog

export const ClaudeCatalogModel = lazyValue(() => Schema.Struct({
  id: TrimmedNonEmptyString,
  name: Schema.String,
  shortName: Schema.NullOr(Schema.String),
  description: Schema.NullOr(Schema.String),
  section: Schema.String,
  family: Schema.NullOr(Schema.String),
  maxInputTokens: Schema.NullOr(Schema.Number),
  maxOutputTokens: Schema.NullOr(Schema.Number),
  effortLevels: Schema.Array(Schema.String),
  defaultEffort: Schema.NullOr(Schema.String),
  minClaudeCodeVersion: Schema.NullOr(Schema.String),
  quickSelect: Schema.Boolean,
}));
export type ClaudeCatalogModel = typeof ClaudeCatalogModel.Type;

export const ClaudeCatalogMismatch = lazyValue(() => Schema.Struct({
  id: Schema.String,
  field: Schema.String,
  kavricode: Schema.String,
  catalog: Schema.String,
}));

const names = lazyValue(() => Schema.Array(Schema.String));
export const ClaudeCatalogDrift = lazyValue(() => Schema.Struct({
  newModels: names,
  retiredModels: names,
  unknownFamilies: names,
  unknownEffortLevels: names,
  unknownThinkingModes: names,
  capabilityMismatches: Schema.Array(ClaudeCatalogMismatch),
  cliOnlyModels: names,
  modelsNeedingNewerCli: names,
}));

export const ClaudeModelCatalogReport = lazyValue(() => Schema.Struct({
  version: Schema.Literal(1),
  source: Schema.Literal("remote", "cache", "unavailable"),
  error: Schema.NullOr(Schema.String),
  fetchedAt: Schema.NullOr(Schema.String),
  catalogVersion: Schema.NullOr(Schema.Number),
  issuedAt: Schema.NullOr(Schema.String),
  expiresAt: Schema.NullOr(Schema.String),
  installedCliVersion: Schema.NullOr(Schema.String),
  models: Schema.Array(ClaudeCatalogModel),
  aliases: Schema.Record({ key: Schema.String, value: Schema.String }),
  vocabulary: Schema.Struct({ effortLevels: names, thinkingModes: names }),
  drift: ClaudeCatalogDrift,
}));
export type ClaudeModelCatalogReport = typeof ClaudeModelCatalogReport.Type;

export const ClaudeCodeGetModelCatalogInput = lazyValue(() => Schema.Struct({ refresh: Schema.optional(Schema.Boolean) }));

export const ClaudeCodeOperation = lazyValue(() => Schema.Literal("read", "write", "validate", "catalog"));
export type ClaudeCodeOperation = typeof ClaudeCodeOperation.Type;

export class ClaudeCodeError extends Schema.TaggedError<ClaudeCodeError>()("ClaudeCodeError", {
  operation: ClaudeCodeOperation,
  detail: TrimmedNonEmptyString,
}) {
  override get message() {
    return `Claude Code ${this.operation} failed: ${this.detail}`;
  }
}
