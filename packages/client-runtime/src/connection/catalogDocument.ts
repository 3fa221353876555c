import { Schema } from "effect";
import type { ConnectionCatalogDocument } from "./model.ts";

const tagged = <T extends string, F extends Schema.Struct.Fields>(tag: T, fields: F) =>
  Schema.Struct({ _tag: Schema.Literal(tag), ...fields });

const base = { environmentId: Schema.String, label: Schema.String };
const SshTargetSchema = Schema.Struct({
  alias: Schema.String,
  hostname: Schema.String,
  username: Schema.NullOr(Schema.String),
  port: Schema.NullOr(Schema.Number),
});
const BearerCredentialSchema = tagged("BearerConnectionCredential", { token: Schema.String });

const CatalogDocumentSchema = Schema.Struct({
  schemaVersion: Schema.Literal(1),
  targets: Schema.Array(
    Schema.Union(
      tagged("BearerConnectionTarget", { ...base, connectionId: Schema.String }),
      tagged("RelayConnectionTarget", base),
      tagged("SshConnectionTarget", { ...base, connectionId: Schema.String }),
    ),
  ),
  profiles: Schema.Array(
    Schema.Union(
      tagged("BearerConnectionProfile", {
        ...base,
        connectionId: Schema.String,
        httpBaseUrl: Schema.String,
        wsBaseUrl: Schema.String,
      }),
      tagged("SshConnectionProfile", { ...base, connectionId: Schema.String, target: SshTargetSchema }),
    ),
  ),
  credentials: Schema.Array(Schema.Struct({ connectionId: Schema.String, credential: BearerCredentialSchema })),
});

/** Reads a persisted catalog; another version or an unknown record kind does not decode. */
export const decodeConnectionCatalogDocument = (value: unknown): ConnectionCatalogDocument =>
  Schema.decodeUnknownSync(CatalogDocumentSchema, { onExcessProperty: "error" })(value);
