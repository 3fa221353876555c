import { HttpApi, HttpApiEndpoint, HttpApiGroup, HttpApiMiddleware, HttpApiSchema } from "@effect/platform";
import { Schema } from "effect";
import { ThreadId, TrimmedNonEmptyString } from "./baseSchemas.ts";
import {
  AuthAccessTokenResult,
  AuthClientSession,
  AuthCreatePairingCredentialInput,
  AuthEnvironmentScope,
  AuthPairingCredentialResult,
  AuthPairingLink,
  AuthRevokeClientSessionInput,
  AuthRevokePairingLinkInput,
  AuthSessionState,
  AuthTokenExchangeRequest,
  AuthWebSocketTicketResult,
} from "./auth.ts";
import { ExecutionEnvironmentDescriptor } from "./environment.ts";
import { ClientOrchestrationCommand } from "./orchestrationCommands.ts";
import { OrchestrationReadModel } from "./orchestrationReadModel.ts";
import { DispatchResult } from "./orchestrationRpc.ts";
import { OrchestrationShellSnapshot, OrchestrationThreadDetailSnapshot } from "./orchestrationViews.ts";

export const ENVIRONMENT_DESCRIPTOR_PATH = "/.well-known/kavricode/environment";

export const OptionalBearerHeaders = Schema.Struct({
  authorization: Schema.optionalWith(Schema.String, { exact: true }),
  // A proof of possession for a DPoP token.
  dpop: Schema.optionalWith(Schema.String, { exact: true }),
}).annotations({ identifier: "OptionalBearerHeaders" });
export const OptionalDpopProofHeaders = Schema.Struct({
  dpop: Schema.optionalWith(Schema.String, { exact: true }),
}).annotations({ identifier: "OptionalDpopProofHeaders" });

// Failure bodies.

export const EnvironmentRequestInvalidReason = Schema.Literal("invalid_scope", "scope_not_granted", "invalid_command");
export const EnvironmentAuthInvalidReason = Schema.Literal("missing_credential", "invalid_credential");
export const EnvironmentOperationForbiddenReason = Schema.Literal("current_session_revoke_not_allowed");
export const EnvironmentResourceNotFoundReason = Schema.Literal("thread_not_found");
export const EnvironmentInternalErrorReason = Schema.Literal(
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
);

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
export const EnvironmentHttpCommonError = Schema.Union(
  EnvironmentRequestInvalidError,
  EnvironmentAuthInvalidError,
  EnvironmentScopeRequiredError,
  EnvironmentOperationForbiddenError,
  EnvironmentResourceNotFoundError,
  EnvironmentInternalError,
).annotations({ identifier: "EnvironmentHttpCommonError" });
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

export const AuthPairingLinkRevokeResult = Schema.Struct({ revoked: Schema.Boolean }).annotations({
  identifier: "AuthPairingLinkRevokeResult",
});
export const AuthClientSessionRevokeResult = Schema.Struct({ revoked: Schema.Boolean }).annotations({
  identifier: "AuthClientSessionRevokeResult",
});
export const AuthOtherClientSessionsRevokeResult = Schema.Struct({ revokedCount: Schema.Number }).annotations({
  identifier: "AuthOtherClientSessionsRevokeResult",
});

/** The window of a thread read over HTTP; without it the whole thread comes back. */
export const ThreadSnapshotUrlParams = Schema.Struct({
  turnLimit: Schema.optionalWith(Schema.NumberFromString.pipe(Schema.int(), Schema.greaterThanOrEqualTo(1)), {
    exact: true,
  }),
  beforeCursor: Schema.optionalWith(TrimmedNonEmptyString, { exact: true }),
}).annotations({ identifier: "ThreadSnapshotUrlParams" });

/** Requests that fail here never reach the endpoint's own handling. */
export class EnvironmentAuthenticatedAuth extends HttpApiMiddleware.Tag<EnvironmentAuthenticatedAuth>()(
  "EnvironmentAuthenticatedAuth",
  { failure: Schema.Union(EnvironmentAuthInvalidError, EnvironmentInternalError) },
) {}

const threadIdParam = HttpApiSchema.param("threadId", ThreadId);

export class EnvironmentMetadataGroup extends HttpApiGroup.make("metadata").add(
  HttpApiEndpoint.get("descriptor", ENVIRONMENT_DESCRIPTOR_PATH).addSuccess(ExecutionEnvironmentDescriptor),
) {}

export class EnvironmentAuthGroup extends HttpApiGroup.make("auth")
  .add(
    HttpApiEndpoint.get("session", "/api/auth/session")
      .setHeaders(OptionalBearerHeaders)
      .addSuccess(AuthSessionState)
      .addError(EnvironmentInternalError),
  )
  .add(
    HttpApiEndpoint.post("token", "/oauth/token")
      .setHeaders(OptionalDpopProofHeaders)
      .setPayload(AuthTokenExchangeRequest.pipe(HttpApiSchema.withEncoding({ kind: "UrlParams" })))
      .addSuccess(AuthAccessTokenResult)
      .addError(EnvironmentRequestInvalidError)
      .addError(EnvironmentAuthInvalidError)
      .addError(EnvironmentInternalError),
  )
  .add(
    HttpApiEndpoint.post("webSocketTicket", "/api/auth/websocket-ticket")
      .setHeaders(OptionalBearerHeaders)
      .addSuccess(AuthWebSocketTicketResult)
      .addError(EnvironmentInternalError)
      .middleware(EnvironmentAuthenticatedAuth),
  )
  .add(
    HttpApiEndpoint.post("pairingCredential", "/api/auth/pairing-token")
      .setHeaders(OptionalBearerHeaders)
      .setPayload(AuthCreatePairingCredentialInput)
      .addSuccess(AuthPairingCredentialResult)
      .addError(EnvironmentRequestInvalidError)
      .addError(EnvironmentScopeRequiredError)
      .addError(EnvironmentInternalError)
      .middleware(EnvironmentAuthenticatedAuth),
  )
  .add(
    HttpApiEndpoint.get("pairingLinks", "/api/auth/pairing-links")
      .setHeaders(OptionalBearerHeaders)
      .addSuccess(Schema.Array(AuthPairingLink))
      .addError(EnvironmentScopeRequiredError)
      .addError(EnvironmentInternalError)
      .middleware(EnvironmentAuthenticatedAuth),
  )
  .add(
    HttpApiEndpoint.post("revokePairingLink", "/api/auth/pairing-links/revoke")
      .setHeaders(OptionalBearerHeaders)
      .setPayload(AuthRevokePairingLinkInput)
      .addSuccess(AuthPairingLinkRevokeResult)
      .addError(EnvironmentScopeRequiredError)
      .addError(EnvironmentInternalError)
      .middleware(EnvironmentAuthenticatedAuth),
  )
  .add(
    HttpApiEndpoint.get("clients", "/api/auth/clients")
      .setHeaders(OptionalBearerHeaders)
      .addSuccess(Schema.Array(AuthClientSession))
      .addError(EnvironmentScopeRequiredError)
      .addError(EnvironmentInternalError)
      .middleware(EnvironmentAuthenticatedAuth),
  )
  .add(
    HttpApiEndpoint.post("revokeClient", "/api/auth/clients/revoke")
      .setHeaders(OptionalBearerHeaders)
      .setPayload(AuthRevokeClientSessionInput)
      .addSuccess(AuthClientSessionRevokeResult)
      .addError(EnvironmentScopeRequiredError)
      .addError(EnvironmentOperationForbiddenError)
      .addError(EnvironmentInternalError)
      .middleware(EnvironmentAuthenticatedAuth),
  )
  .add(
    HttpApiEndpoint.post("revokeOtherClients", "/api/auth/clients/revoke-others")
      .setHeaders(OptionalBearerHeaders)
      .addSuccess(AuthOtherClientSessionsRevokeResult)
      .addError(EnvironmentScopeRequiredError)
      .addError(EnvironmentInternalError)
      .middleware(EnvironmentAuthenticatedAuth),
  ) {}

// `snapshot` and `dispatch` are declared but not served by this server; the interface never calls them.
export class EnvironmentOrchestrationGroup extends HttpApiGroup.make("orchestration")
  .add(
    HttpApiEndpoint.get("snapshot", "/api/orchestration/snapshot")
      .setHeaders(OptionalBearerHeaders)
      .addSuccess(OrchestrationReadModel)
      .addError(EnvironmentScopeRequiredError)
      .addError(EnvironmentInternalError)
      .middleware(EnvironmentAuthenticatedAuth),
  )
  .add(
    HttpApiEndpoint.get("shellSnapshot", "/api/orchestration/shell")
      .setHeaders(OptionalBearerHeaders)
      .addSuccess(OrchestrationShellSnapshot)
      .addError(EnvironmentScopeRequiredError)
      .addError(EnvironmentInternalError)
      .middleware(EnvironmentAuthenticatedAuth),
  )
  .add(
    HttpApiEndpoint.get("threadSnapshot")`/api/orchestration/threads/${threadIdParam}`
      .setHeaders(OptionalBearerHeaders)
      .setUrlParams(ThreadSnapshotUrlParams)
      .addSuccess(OrchestrationThreadDetailSnapshot)
      .addError(EnvironmentScopeRequiredError)
      .addError(EnvironmentResourceNotFoundError)
      .addError(EnvironmentInternalError)
      .middleware(EnvironmentAuthenticatedAuth),
  )
  .add(
    HttpApiEndpoint.post("dispatch", "/api/orchestration/dispatch")
      .setHeaders(OptionalBearerHeaders)
      .setPayload(ClientOrchestrationCommand)
      .addSuccess(DispatchResult)
      .addError(EnvironmentRequestInvalidError)
      .addError(EnvironmentScopeRequiredError)
      .addError(EnvironmentInternalError)
      .middleware(EnvironmentAuthenticatedAuth),
  ) {}

export class EnvironmentHttpApi extends HttpApi.make("environment")
  .add(EnvironmentMetadataGroup)
  .add(EnvironmentAuthGroup)
  .add(EnvironmentOrchestrationGroup) {}
