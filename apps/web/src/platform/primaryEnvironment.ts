// The primary environment: the server the desktop shell runs in its own process. Its addresses come from the
// shell's bootstrap list, every HTTP request to it carries the shell's bearer token and never a cookie.
import {
  AuthClientSession,
  AuthOtherClientSessionsRevokeResult,
  AuthPairingCredentialResult,
  AuthPairingLink,
  AuthPairingLinkRevokeResult,
  AuthClientSessionRevokeResult,
  PRIMARY_LOCAL_ENVIRONMENT_ID,
  type AuthClientMetadata,
  type DesktopEnvironmentBootstrap,
} from "@kavri/contracts";
import {
  DEFAULT_ENVIRONMENT_HTTP_TIMEOUT_MS,
  executeEnvironmentHttpRequest,
  systemScheduler,
  type EnvironmentHttpDeps,
  type FetchLike,
} from "@kavri/client-runtime";
import { httpHeaderRedactionLayer } from "@kavri/shared/remotePairing";
import * as FetchHttpClient from "@effect/platform/FetchHttpClient";
import * as HttpClient from "@effect/platform/HttpClient";
import * as HttpClientRequest from "@effect/platform/HttpClientRequest";
import { DateTime, Effect, Layer, ManagedRuntime, Schema } from "effect";
import { readDesktopPrimaryBearerToken } from "./desktopBridgeGlue.ts";
import { readDesktopHost } from "./desktopHost.ts";

export interface PrimaryEnvironmentTarget {
  readonly source: "desktop-managed";
  readonly target: { readonly httpBaseUrl: string; readonly wsBaseUrl: string };
}

export class DesktopEnvironmentBootstrapIncompleteError extends Error {
  override readonly name = "DesktopEnvironmentBootstrapIncompleteError";
  readonly _tag = "DesktopEnvironmentBootstrapIncompleteError";
  constructor(
    readonly hasHttpBaseUrl: boolean,
    readonly hasWsBaseUrl: boolean,
  ) {
    const missing = [hasHttpBaseUrl ? null : "httpBaseUrl", hasWsBaseUrl ? null : "wsBaseUrl"].filter((name) => name);
    super(`Desktop bootstrap is missing ${missing.join(" and ")} for the local environment.`);
  }
}

export class PrimaryEnvironmentUrlInvalidError extends Error {
  override readonly name = "PrimaryEnvironmentUrlInvalidError";
  readonly _tag = "PrimaryEnvironmentUrlInvalidError";
  constructor(
    readonly urlKind: "http-base-url" | "websocket-base-url",
    override readonly cause: unknown,
  ) {
    super(`Could not parse the desktop's ${urlKind} for the primary environment.`);
  }
}

export type PrimaryEnvironmentOperation =
  | "create-pairing-credential"
  | "list-pairing-links"
  | "revoke-pairing-link"
  | "list-client-sessions"
  | "revoke-client-session"
  | "revoke-other-client-sessions";

export class PrimaryEnvironmentRequestError extends Error {
  override readonly name = "PrimaryEnvironmentRequestError";
  readonly _tag = "PrimaryEnvironmentRequestError";
  constructor(
    readonly operation: PrimaryEnvironmentOperation,
    readonly status: number,
    override readonly cause: unknown,
    readonly ids: { readonly pairingLinkId?: string; readonly sessionId?: string } = {},
  ) {
    super(`Primary environment request failed during ${operation} (HTTP ${status}).`);
  }
}

/** The primary's target from the bootstrap list, read afresh on every use. */
export const primaryTargetFromBootstraps = (
  bootstraps: ReadonlyArray<DesktopEnvironmentBootstrap>,
): PrimaryEnvironmentTarget => {
  const primary = bootstraps.find((bootstrap) => bootstrap.id === PRIMARY_LOCAL_ENVIRONMENT_ID);
  const http = primary?.httpBaseUrl ?? "";
  const ws = primary?.wsBaseUrl ?? "";
  if (http === "" || ws === "") throw new DesktopEnvironmentBootstrapIncompleteError(http !== "", ws !== "");
  const parse = (text: string, kind: "http-base-url" | "websocket-base-url") => {
    try {
      return new URL(text).href;
    } catch (cause) {
      throw new PrimaryEnvironmentUrlInvalidError(kind, cause);
    }
  };
  return {
    source: "desktop-managed",
    target: { httpBaseUrl: parse(http, "http-base-url"), wsBaseUrl: parse(ws, "websocket-base-url") },
  };
};

export const readPrimaryEnvironmentTarget = (): PrimaryEnvironmentTarget =>
  primaryTargetFromBootstraps(readDesktopHost()?.getLocalEnvironmentBootstraps() ?? []);

export const resolvePrimaryEnvironmentHttpUrl = (
  path: string,
  query?: Readonly<Record<string, string>>,
  target: PrimaryEnvironmentTarget = readPrimaryEnvironmentTarget(),
): string => {
  const url = new URL(target.target.httpBaseUrl);
  url.pathname = path;
  url.search = query ? new URLSearchParams(query).toString() : "";
  url.hash = "";
  return url.href;
};

const pageFetch: FetchLike = (url, init) => fetch(url, init);

/** The page's fetch with the primary's bearer token on every request and cookies never sent. */
export const createPrimaryFetch =
  (token: () => Promise<string> = readDesktopPrimaryBearerToken, base: FetchLike = pageFetch): FetchLike =>
  async (url, init) => {
    const headers = new Headers(init.headers);
    headers.set("Authorization", `Bearer ${await token()}`);
    return base(url, { ...init, headers, credentials: "omit" });
  };

/**
 * The HTTP client used for the primary: the page's fetch with the shell's bearer token on every request and
 * fetch credentials "omit", so no cookie is ever sent; a proof-of-possession header stays out of traces like the token.
 */
export const primaryEnvironmentHttpLayer = (
  token: () => Promise<string> = readDesktopPrimaryBearerToken,
  fetchImpl: typeof globalThis.fetch = (url, init) => fetch(url, init),
) =>
  Layer.mergeAll(
    Layer.effect(
      HttpClient.HttpClient,
      Effect.map(HttpClient.HttpClient, (client) =>
        client.pipe(
          HttpClient.mapRequestEffect((request) =>
            Effect.map(Effect.promise(token), (bearer) => HttpClientRequest.bearerToken(request, bearer)),
          ),
        ),
      ),
    ).pipe(Layer.provide(FetchHttpClient.layer)),
    Layer.succeed(FetchHttpClient.Fetch, fetchImpl),
    Layer.succeed(FetchHttpClient.RequestInit, { credentials: "omit" }),
    httpHeaderRedactionLayer,
  );

export type PrimaryHttpRuntime = ManagedRuntime.ManagedRuntime<HttpClient.HttpClient, never>;

let primaryRuntime: PrimaryHttpRuntime | undefined;
const sharedPrimaryRuntime = (): PrimaryHttpRuntime => (primaryRuntime ??= ManagedRuntime.make(primaryEnvironmentHttpLayer()));

/** Runs an operation needing the primary's client on one long-lived runtime that holds the client. */
export const runPrimaryHttp = <A, E>(
  operation: (client: HttpClient.HttpClient) => Effect.Effect<A, E>,
  options: { readonly signal?: AbortSignal | null | undefined; readonly runtime?: PrimaryHttpRuntime } = {},
): Promise<A> =>
  (options.runtime ?? sharedPrimaryRuntime()).runPromise(
    Effect.flatMap(HttpClient.HttpClient, operation),
    options.signal ? { signal: options.signal } : undefined,
  );

const NULL_BODY_STATUSES = new Set([101, 204, 205, 304]);

/** The primary's client as a fetch, for the environment HTTP helpers that speak fetch. */
export const primaryHttpFetch =
  (runtime?: PrimaryHttpRuntime): FetchLike =>
  (url, init) =>
    runPrimaryHttp(
      (client) =>
        Effect.gen(function* () {
          let request = HttpClientRequest.make((init.method ?? "GET") as "GET")(url, {
            headers: Object.fromEntries(new Headers(init.headers).entries()),
          });
          if (typeof init.body === "string") {
            request = HttpClientRequest.bodyText(request, init.body, new Headers(init.headers).get("content-type") ?? undefined);
          }
          const response = yield* client.execute(request);
          const body = NULL_BODY_STATUSES.has(response.status) ? null : yield* response.arrayBuffer;
          return new Response(body, { status: response.status, headers: new Headers(response.headers as Record<string, string>) });
        }),
      { signal: init.signal, ...(runtime ? { runtime } : {}) },
    );

export interface PrimaryHttpAccess {
  readonly http: EnvironmentHttpDeps;
  readonly target: () => PrimaryEnvironmentTarget;
}

const defaultAccess = (): PrimaryHttpAccess => ({
  http: { fetch: primaryHttpFetch(), scheduler: systemScheduler },
  target: readPrimaryEnvironmentTarget,
});

const STATUS_BY_TAG: Readonly<Record<string, number>> = {
  EnvironmentRequestInvalidError: 400,
  EnvironmentAuthInvalidError: 401,
  EnvironmentScopeRequiredError: 403,
  EnvironmentOperationForbiddenError: 403,
  EnvironmentResourceNotFoundError: 404,
  EnvironmentInternalError: 500,
};

export const primaryRequestStatus = (error: unknown): number => {
  const tagged = error as { _tag?: unknown; status?: unknown } | null;
  if (tagged && typeof tagged._tag === "string" && STATUS_BY_TAG[tagged._tag] !== undefined) return STATUS_BY_TAG[tagged._tag]!;
  if (tagged && tagged._tag === "RemoteEnvironmentAuthUndeclaredStatusError" && typeof tagged.status === "number") {
    return tagged.status;
  }
  return 500;
};

const run = async <A, I>(
  access: PrimaryHttpAccess,
  operation: PrimaryEnvironmentOperation,
  path: string,
  init: RequestInit,
  schema: Schema.Schema<A, I>,
  ids?: { readonly pairingLinkId?: string; readonly sessionId?: string },
): Promise<A> => {
  try {
    const url = resolvePrimaryEnvironmentHttpUrl(path, undefined, access.target());
    return await executeEnvironmentHttpRequest(access.http, url, DEFAULT_ENVIRONMENT_HTTP_TIMEOUT_MS, init, schema);
  } catch (error) {
    throw new PrimaryEnvironmentRequestError(operation, primaryRequestStatus(error), error, ids);
  }
};

const postJson = (body?: unknown): RequestInit => ({
  method: "POST",
  headers: { "content-type": "application/json" },
  body: JSON.stringify(body ?? {}),
});

const iso = (value: DateTime.Utc): string => DateTime.formatIso(value);

export interface ServerPairingLinkRecord {
  readonly id: string;
  readonly credential: string;
  readonly scopes: ReadonlyArray<string>;
  readonly subject: string;
  readonly label?: string;
  readonly createdAt: string;
  readonly expiresAt: string;
}

export interface ServerClientSessionRecord {
  readonly sessionId: string;
  readonly subject: string;
  readonly scopes: ReadonlyArray<string>;
  readonly method: string;
  readonly client: AuthClientMetadata;
  readonly issuedAt: string;
  readonly expiresAt: string;
  readonly lastConnectedAt: string | null;
  readonly connected: boolean;
  readonly current: boolean;
}

export const createServerPairingCredential = async (
  input: { readonly label?: string; readonly scopes?: ReadonlyArray<string> } = {},
  access: PrimaryHttpAccess = defaultAccess(),
) => {
  const label = input.label?.trim();
  const body = { ...(label ? { label } : {}), ...(input.scopes ? { scopes: input.scopes } : {}) };
  const result = await run(access, "create-pairing-credential", "/api/auth/pairing-token", postJson(body), AuthPairingCredentialResult);
  return { ...result, expiresAt: iso(result.expiresAt) };
};

export const listServerPairingLinks = async (access: PrimaryHttpAccess = defaultAccess()): Promise<Array<ServerPairingLinkRecord>> => {
  const links = await run(access, "list-pairing-links", "/api/auth/pairing-links", { method: "GET" }, Schema.Array(AuthPairingLink));
  return links.map((link) => ({
    id: link.id,
    credential: link.credential,
    scopes: link.scopes,
    subject: link.subject,
    ...(link.label !== undefined ? { label: link.label } : {}),
    createdAt: iso(link.createdAt),
    expiresAt: iso(link.expiresAt),
  }));
};

export const revokeServerPairingLink = async (id: string, access: PrimaryHttpAccess = defaultAccess()): Promise<void> => {
  await run(access, "revoke-pairing-link", "/api/auth/pairing-links/revoke", postJson({ id }), AuthPairingLinkRevokeResult, {
    pairingLinkId: id,
  });
};

export const listServerClientSessions = async (
  access: PrimaryHttpAccess = defaultAccess(),
): Promise<Array<ServerClientSessionRecord>> => {
  const sessions = await run(access, "list-client-sessions", "/api/auth/clients", { method: "GET" }, Schema.Array(AuthClientSession));
  return sessions.map((session) => ({
    sessionId: session.sessionId,
    subject: session.subject,
    scopes: session.scopes,
    method: session.method,
    client: session.client,
    issuedAt: iso(session.issuedAt),
    expiresAt: iso(session.expiresAt),
    lastConnectedAt: session.lastConnectedAt === null ? null : iso(session.lastConnectedAt),
    connected: session.connected,
    current: session.current,
  }));
};

export const revokeServerClientSession = async (sessionId: string, access: PrimaryHttpAccess = defaultAccess()): Promise<void> => {
  await run(access, "revoke-client-session", "/api/auth/clients/revoke", postJson({ sessionId }), AuthClientSessionRevokeResult, {
    sessionId,
  });
};

export const revokeOtherServerClientSessions = async (access: PrimaryHttpAccess = defaultAccess()): Promise<number> =>
  (await run(access, "revoke-other-client-sessions", "/api/auth/clients/revoke-others", postJson(), AuthOtherClientSessionsRevokeResult))
    .revokedCount;
