import { Schema } from "effect";
import { AuthSessionId, DateTimeUtc, TrimmedNonEmptyString } from "./baseSchemas.ts";
import { lazyValue } from "./lazyValue.ts";

const optional = <S extends Schema.Schema.Any>(schema: S) => Schema.optionalWith(schema, { exact: true });

export const ServerAuthPolicy = lazyValue(() => Schema.Literal(
  "desktop-managed-local",
  "loopback-browser",
  "remote-reachable",
  "unsafe-no-auth",
));
export type ServerAuthPolicy = typeof ServerAuthPolicy.Type;

/** Ways to establish trust at the start of a pairing, never the credential of ordinary traffic. */
export const ServerAuthBootstrapMethod = lazyValue(() => Schema.Literal("desktop-bootstrap", "one-time-token"));
export type ServerAuthBootstrapMethod = typeof ServerAuthBootstrapMethod.Type;

/** Credentials for ordinary traffic; the retired browser cookie still decodes for older servers' lists. */
export const ServerAuthSessionMethod = lazyValue(() => Schema.Literal(
  "browser-session-cookie",
  "bearer-access-token",
  "dpop-access-token",
));
export type ServerAuthSessionMethod = typeof ServerAuthSessionMethod.Type;

export const AuthOrchestrationReadScope = "orchestration:read";
export const AuthOrchestrationOperateScope = "orchestration:operate";
export const AuthTerminalOperateScope = "terminal:operate";
export const AuthReviewWriteScope = "review:write";
export const AuthAccessReadScope = "access:read";
export const AuthAccessWriteScope = "access:write";
export const AuthRelayReadScope = "relay:read";
export const AuthRelayWriteScope = "relay:write";

export const AuthEnvironmentScope = lazyValue(() => Schema.Literal(
  AuthOrchestrationReadScope,
  AuthOrchestrationOperateScope,
  AuthTerminalOperateScope,
  AuthReviewWriteScope,
  AuthAccessReadScope,
  AuthAccessWriteScope,
  AuthRelayReadScope,
  AuthRelayWriteScope,
));
export type AuthEnvironmentScope = typeof AuthEnvironmentScope.Type;
export const AuthEnvironmentScopes = lazyValue(() => Schema.Array(AuthEnvironmentScope));
export type AuthEnvironmentScopes = typeof AuthEnvironmentScopes.Type;

/** The scopes of an ordinary paired client. */
export const AuthStandardClientScopes: ReadonlyArray<AuthEnvironmentScope> = [
  AuthOrchestrationReadScope,
  AuthOrchestrationOperateScope,
  AuthTerminalOperateScope,
  AuthReviewWriteScope,
  AuthRelayReadScope,
];
export const AuthAdministrativeScopes: ReadonlyArray<AuthEnvironmentScope> = [
  ...AuthStandardClientScopes,
  AuthAccessReadScope,
  AuthAccessWriteScope,
  AuthRelayWriteScope,
];

export const AuthTokenExchangeGrantType = "urn:ietf:params:oauth:grant-type:token-exchange";
export const AuthAccessTokenType = "urn:ietf:params:oauth:token-type:access_token";
export const AuthEnvironmentBootstrapTokenType = "urn:zq:params:oauth:token-type:environment-bootstrap";

export const ServerAuthDescriptor = lazyValue(() => Schema.Struct({
  policy: ServerAuthPolicy,
  bootstrapMethods: Schema.Array(ServerAuthBootstrapMethod),
  sessionMethods: Schema.Array(ServerAuthSessionMethod),
  sessionCookieName: optional(TrimmedNonEmptyString),
}).annotations({ identifier: "ServerAuthDescriptor" }));
export type ServerAuthDescriptor = typeof ServerAuthDescriptor.Type;

export const AuthClientMetadataDeviceType = lazyValue(() => Schema.Literal("desktop", "mobile", "tablet", "bot", "unknown"));
export type AuthClientMetadataDeviceType = typeof AuthClientMetadataDeviceType.Type;

export const AuthClientPresentationMetadata = lazyValue(() => Schema.Struct({
  label: optional(TrimmedNonEmptyString),
  deviceType: optional(AuthClientMetadataDeviceType),
  os: optional(TrimmedNonEmptyString),
}).annotations({ identifier: "AuthClientPresentationMetadata" }));
export type AuthClientPresentationMetadata = typeof AuthClientPresentationMetadata.Type;

/** Sent as an URL-encoded form body, not JSON. */
export const AuthTokenExchangeRequest = lazyValue(() => Schema.Struct({
  grant_type: Schema.Literal(AuthTokenExchangeGrantType),
  subject_token: TrimmedNonEmptyString,
  subject_token_type: Schema.Literal(AuthEnvironmentBootstrapTokenType),
  requested_token_type: Schema.Literal(AuthAccessTokenType),
  scope: optional(TrimmedNonEmptyString),
  client_label: optional(TrimmedNonEmptyString),
  client_device_type: optional(AuthClientMetadataDeviceType),
  client_os: optional(TrimmedNonEmptyString),
}).annotations({ identifier: "AuthTokenExchangeRequest" }));
export type AuthTokenExchangeRequest = typeof AuthTokenExchangeRequest.Type;

/** The form body of a token exchange, percent-encoded. */
export const encodeAuthTokenExchangeRequest = (request: AuthTokenExchangeRequest): string => {
  const encoded = Schema.encodeSync(AuthTokenExchangeRequest)(request);
  const form = new URLSearchParams();
  for (const [key, value] of Object.entries(encoded)) if (value !== undefined) form.append(key, value);
  return form.toString();
};

export const AuthAccessTokenResult = lazyValue(() => Schema.Struct({
  access_token: TrimmedNonEmptyString,
  issued_token_type: Schema.Literal(AuthAccessTokenType),
  token_type: Schema.Literal("Bearer", "DPoP"),
  expires_in: Schema.Number,
  scope: TrimmedNonEmptyString,
}).annotations({ identifier: "AuthAccessTokenResult" }));
export type AuthAccessTokenResult = typeof AuthAccessTokenResult.Type;

export const AuthWebSocketTicketResult = lazyValue(() => Schema.Struct({
  ticket: TrimmedNonEmptyString,
  expiresAt: DateTimeUtc,
}).annotations({ identifier: "AuthWebSocketTicketResult" }));
export type AuthWebSocketTicketResult = typeof AuthWebSocketTicketResult.Type;

export const AuthCreatePairingCredentialInput = lazyValue(() => Schema.Struct({
  label: optional(TrimmedNonEmptyString),
  scopes: optional(AuthEnvironmentScopes),
}).annotations({ identifier: "AuthCreatePairingCredentialInput" }));
export type AuthCreatePairingCredentialInput = typeof AuthCreatePairingCredentialInput.Type;

export const AuthPairingCredentialResult = lazyValue(() => Schema.Struct({
  id: TrimmedNonEmptyString,
  credential: TrimmedNonEmptyString,
  label: optional(TrimmedNonEmptyString),
  expiresAt: DateTimeUtc,
}).annotations({ identifier: "AuthPairingCredentialResult" }));
export type AuthPairingCredentialResult = typeof AuthPairingCredentialResult.Type;

export const AuthPairingLink = lazyValue(() => Schema.Struct({
  id: TrimmedNonEmptyString,
  credential: TrimmedNonEmptyString,
  subject: TrimmedNonEmptyString,
  scopes: AuthEnvironmentScopes,
  label: optional(TrimmedNonEmptyString),
  createdAt: DateTimeUtc,
  expiresAt: DateTimeUtc,
}).annotations({ identifier: "AuthPairingLink" }));
export type AuthPairingLink = typeof AuthPairingLink.Type;

export const AuthRevokePairingLinkInput = lazyValue(() => Schema.Struct({ id: TrimmedNonEmptyString }).annotations({
  identifier: "AuthRevokePairingLinkInput",
}));
export type AuthRevokePairingLinkInput = typeof AuthRevokePairingLinkInput.Type;

export const AuthRevokeClientSessionInput = lazyValue(() => Schema.Struct({ sessionId: AuthSessionId }).annotations({
  identifier: "AuthRevokeClientSessionInput",
}));
export type AuthRevokeClientSessionInput = typeof AuthRevokeClientSessionInput.Type;

export const AuthClientMetadata = lazyValue(() => Schema.Struct({
  label: optional(TrimmedNonEmptyString),
  ipAddress: optional(TrimmedNonEmptyString),
  userAgent: optional(TrimmedNonEmptyString),
  os: optional(TrimmedNonEmptyString),
  browser: optional(TrimmedNonEmptyString),
  deviceType: AuthClientMetadataDeviceType,
}).annotations({ identifier: "AuthClientMetadata" }));
export type AuthClientMetadata = typeof AuthClientMetadata.Type;

export const AuthClientSession = lazyValue(() => Schema.Struct({
  sessionId: AuthSessionId,
  subject: TrimmedNonEmptyString,
  scopes: AuthEnvironmentScopes,
  method: ServerAuthSessionMethod,
  client: AuthClientMetadata,
  issuedAt: DateTimeUtc,
  expiresAt: DateTimeUtc,
  lastConnectedAt: Schema.NullOr(DateTimeUtc),
  connected: Schema.Boolean,
  current: Schema.Boolean,
}).annotations({ identifier: "AuthClientSession" }));
export type AuthClientSession = typeof AuthClientSession.Type;

export const AuthAccessSnapshot = lazyValue(() => Schema.Struct({
  pairingLinks: Schema.Array(AuthPairingLink),
  clientSessions: Schema.Array(AuthClientSession),
}).annotations({ identifier: "AuthAccessSnapshot" }));
export type AuthAccessSnapshot = typeof AuthAccessSnapshot.Type;

const accessEvent = <const T extends string, P extends Schema.Schema.Any>(type: T, payload: P) =>
  Schema.Struct({ version: Schema.Literal(1), revision: Schema.Number, type: Schema.Literal(type), payload });

export const AuthAccessStreamEvent = lazyValue(() => Schema.Union(
  accessEvent("snapshot", AuthAccessSnapshot),
  accessEvent("pairingLinkUpserted", AuthPairingLink),
  accessEvent("pairingLinkRemoved", Schema.Struct({ id: TrimmedNonEmptyString })),
  accessEvent("clientUpserted", AuthClientSession),
  accessEvent("clientRemoved", Schema.Struct({ sessionId: AuthSessionId })),
).annotations({ identifier: "AuthAccessStreamEvent" }));
export type AuthAccessStreamEvent = typeof AuthAccessStreamEvent.Type;

export const emptyAuthAccessSnapshot: AuthAccessSnapshot = { pairingLinks: [], clientSessions: [] };

/** Folds one access stream event into the snapshot a client holds; upserts move the entry to the end. */
export const applyAuthAccessStreamEvent = (
  snapshot: AuthAccessSnapshot,
  event: AuthAccessStreamEvent,
): AuthAccessSnapshot => {
  switch (event.type) {
    case "snapshot":
      return event.payload;
    case "pairingLinkUpserted":
      return {
        ...snapshot,
        pairingLinks: [...snapshot.pairingLinks.filter((link) => link.id !== event.payload.id), event.payload],
      };
    case "pairingLinkRemoved":
      return { ...snapshot, pairingLinks: snapshot.pairingLinks.filter((link) => link.id !== event.payload.id) };
    case "clientUpserted":
      return {
        ...snapshot,
        clientSessions: [
          ...snapshot.clientSessions.filter((session) => session.sessionId !== event.payload.sessionId),
          event.payload,
        ],
      };
    case "clientRemoved":
      return {
        ...snapshot,
        clientSessions: snapshot.clientSessions.filter((session) => session.sessionId !== event.payload.sessionId),
      };
  }
};

export const AuthSessionState = lazyValue(() => Schema.Struct({
  authenticated: Schema.Boolean,
  auth: ServerAuthDescriptor,
  scopes: optional(AuthEnvironmentScopes),
  sessionMethod: optional(ServerAuthSessionMethod),
  expiresAt: optional(DateTimeUtc),
  /** A session of the owner's own device (the desktop that reached the machine over SSH): it acts as the owner. */
  ownerDevice: optional(Schema.Boolean),
}).annotations({ identifier: "AuthSessionState" }));
export type AuthSessionState = typeof AuthSessionState.Type;

export class EnvironmentAuthorizationError extends Schema.TaggedError<EnvironmentAuthorizationError>()(
  "EnvironmentAuthorizationError",
  { message: Schema.String, requiredScope: AuthEnvironmentScope },
) {}

export class AuthAccessStreamError extends Schema.TaggedError<AuthAccessStreamError>()("AuthAccessStreamError", {
  message: Schema.String,
}) {}
