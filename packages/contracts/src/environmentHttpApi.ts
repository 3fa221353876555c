// The environment's HTTP API as one description (endpoints, their payloads and failures). Kept out of the package's
// index: building it pulls in the HTTP router of @effect/platform, which no client needs at run time.
import * as HttpApi from "@effect/platform/HttpApi";
import * as HttpApiEndpoint from "@effect/platform/HttpApiEndpoint";
import * as HttpApiGroup from "@effect/platform/HttpApiGroup";
import * as HttpApiMiddleware from "@effect/platform/HttpApiMiddleware";
import * as HttpApiSchema from "@effect/platform/HttpApiSchema";
import { Schema } from "effect";
import {
  AuthAccessTokenResult,
  AuthClientSession,
  AuthCreatePairingCredentialInput,
  AuthPairingCredentialResult,
  AuthPairingLink,
  AuthRevokeClientSessionInput,
  AuthRevokePairingLinkInput,
  AuthSessionState,
  AuthTokenExchangeRequest,
  AuthWebSocketTicketResult,
} from "./auth.ts";
import { ThreadId } from "./baseSchemas.ts";
import { ExecutionEnvironmentDescriptor } from "./environment.ts";
import {
  AuthClientSessionRevokeResult,
  AuthOtherClientSessionsRevokeResult,
  AuthPairingLinkRevokeResult,
  ENVIRONMENT_DESCRIPTOR_PATH,
  EnvironmentAuthInvalidError,
  EnvironmentInternalError,
  EnvironmentOperationForbiddenError,
  EnvironmentRequestInvalidError,
  EnvironmentResourceNotFoundError,
  EnvironmentScopeRequiredError,
  OptionalBearerHeaders,
  OptionalDpopProofHeaders,
  ThreadSnapshotUrlParams,
} from "./environmentHttp.ts";
import { ClientOrchestrationCommand } from "./orchestrationCommands.ts";
import { OrchestrationReadModel } from "./orchestrationReadModel.ts";
import { DispatchResult } from "./orchestrationRpc.ts";
import { OrchestrationShellSnapshot, OrchestrationThreadDetailSnapshot } from "./orchestrationViews.ts";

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
