// The environment's HTTP failures and the shapes its endpoints share; the API description itself (the endpoints) is
// environmentHttpApi.ts.
import * as HttpApiSchema from "@effect/platform/HttpApiSchema";
import { Schema } from "effect";
import { TrimmedNonEmptyString } from "./baseSchemas.ts";
import { AuthEnvironmentScope } from "./auth.ts";
import { lazyValue } from "./lazyValue.ts";

export const ENVIRONMENT_DESCRIPTOR_PATH = "/.well-known/kavricode/environment";

export const OptionalBearerHeaders = lazyValue(() => Schema.Struct({
  authorization: Schema.optionalWith(Schema.String, { exact: true }),
  // A proof of possession for a DPoP token.
  dpop: Schema.optionalWith(Schema.String, { exact: true }),
}).annotations({ identifier: "OptionalBearerHeaders" }));
export const OptionalDpopProofHeaders = lazyValue(() => Schema.Struct({
  dpop: Schema.optionalWith(Schema.String, { exact: true }),
}).annotations({ identifier: "OptionalDpopProofHeaders" }));

// Failure bodies.

export const EnvironmentRequestInvalidReason = lazyValue(() => Schema.Literal("invalid_scope", "scope_not_granted", "invalid_command"));
export const EnvironmentAuthInvalidReason = lazyValue(() => Schema.Literal("missing_credential", "invalid_credential"));
export const EnvironmentOperationForbiddenReason = lazyValue(() => Schema.Literal(
  "current_session_revoke_not_allowed",
  // A paired client asked to revoke a session of the owner's own device (the desktop over SSH).
  "owner_session_revoke_not_allowed",
));
export const EnvironmentResourceNotFoundReason = lazyValue(() => Schema.Literal("thread_not_found"));
export const EnvironmentInternalErrorReason = lazyValue(() => Schema.Literal(
  "bootstrap_validation_failed",
  "browser_session_issuance_failed",
  "browser_session_cookie_failed",
  "access_token_issuance_failed",
  "websocket_ticket_issuance_failed",
  "pairing_credential_issuance_failed",
  "pairing_links_load_failed",
  "pairing_link_revoke_failed",
  "client_sessions_load_failed",
  "client_session_revoke_failed",
  "orchestration_snapshot_failed",
  "orchestration_thread_snapshot_failed",
  "orchestration_dispatch_failed",
  "internal_error",
));

export class EnvironmentRequestInvalidError extends Schema.TaggedError<EnvironmentRequestInvalidError>()(
  "EnvironmentRequestInvalidError",
  { code: Schema.Literal("invalid_request"), reason: EnvironmentRequestInvalidReason, traceId: TrimmedNonEmptyString },
  HttpApiSchema.annotations({ status: 400 }),
) {}
export class EnvironmentAuthInvalidError extends Schema.TaggedError<EnvironmentAuthInvalidError>()(
  "EnvironmentAuthInvalidError",
  { code: Schema.Literal("auth_invalid"), reason: EnvironmentAuthInvalidReason, traceId: TrimmedNonEmptyString },
  HttpApiSchema.annotations({ status: 401 }),
) {}
export class EnvironmentScopeRequiredError extends Schema.TaggedError<EnvironmentScopeRequiredError>()(
  "EnvironmentScopeRequiredError",
  {
    code: Schema.Literal("insufficient_scope"),
    requiredScope: AuthEnvironmentScope,
    traceId: TrimmedNonEmptyString,
  },
  HttpApiSchema.annotations({ status: 403 }),
) {}
export class EnvironmentOperationForbiddenError extends Schema.TaggedError<EnvironmentOperationForbiddenError>()(
  "EnvironmentOperationForbiddenError",
  {
    code: Schema.Literal("operation_forbidden"),
    reason: EnvironmentOperationForbiddenReason,
    traceId: TrimmedNonEmptyString,
  },
  HttpApiSchema.annotations({ status: 403 }),
) {}
export class EnvironmentResourceNotFoundError extends Schema.TaggedError<EnvironmentResourceNotFoundError>()(
  "EnvironmentResourceNotFoundError",
  { code: Schema.Literal("not_found"), reason: EnvironmentResourceNotFoundReason, traceId: TrimmedNonEmptyString },
  HttpApiSchema.annotations({ status: 404 }),
) {}
export class EnvironmentInternalError extends Schema.TaggedError<EnvironmentInternalError>()(
  "EnvironmentInternalError",
  { code: Schema.Literal("internal_error"), reason: EnvironmentInternalErrorReason, traceId: TrimmedNonEmptyString },
  HttpApiSchema.annotations({ status: 500 }),
) {}

/** Any failure body of this API. */
export const EnvironmentHttpCommonError = lazyValue(() => Schema.Union(
  EnvironmentRequestInvalidError,
  EnvironmentAuthInvalidError,
  EnvironmentScopeRequiredError,
  EnvironmentOperationForbiddenError,
  EnvironmentResourceNotFoundError,
  EnvironmentInternalError,
).annotations({ identifier: "EnvironmentHttpCommonError" }));
export type EnvironmentHttpCommonError = typeof EnvironmentHttpCommonError.Type;

export const ENVIRONMENT_HTTP_ERROR_STATUS = {
  EnvironmentRequestInvalidError: 400,
  EnvironmentAuthInvalidError: 401,
  EnvironmentScopeRequiredError: 403,
  EnvironmentOperationForbiddenError: 403,
  EnvironmentResourceNotFoundError: 404,
  EnvironmentInternalError: 500,
} as const satisfies Record<EnvironmentHttpCommonError["_tag"], number>;

// Results of the revoke endpoints.

export const AuthPairingLinkRevokeResult = lazyValue(() => Schema.Struct({ revoked: Schema.Boolean }).annotations({
  identifier: "AuthPairingLinkRevokeResult",
}));
export const AuthClientSessionRevokeResult = lazyValue(() => Schema.Struct({ revoked: Schema.Boolean }).annotations({
  identifier: "AuthClientSessionRevokeResult",
}));
export const AuthOtherClientSessionsRevokeResult = lazyValue(() => Schema.Struct({ revokedCount: Schema.Number }).annotations({
  identifier: "AuthOtherClientSessionsRevokeResult",
}));

/** The window of a thread read over HTTP; without it the whole thread comes back. */
export const ThreadSnapshotUrlParams = lazyValue(() => Schema.Struct({
  turnLimit: Schema.optionalWith(Schema.NumberFromString.pipe(Schema.int(), Schema.greaterThanOrEqualTo(1)), {
    exact: true,
  }),
  beforeCursor: Schema.optionalWith(TrimmedNonEmptyString, { exact: true }),
}).annotations({ identifier: "ThreadSnapshotUrlParams" }));
