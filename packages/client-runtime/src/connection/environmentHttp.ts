import {
  AuthAccessTokenResult,
  AuthEnvironmentBootstrapTokenType,
  AuthAccessTokenType,
  AuthTokenExchangeGrantType,
  AuthWebSocketTicketResult,
  ENVIRONMENT_DESCRIPTOR_PATH,
  EnvironmentHttpCommonError,
  ExecutionEnvironmentDescriptor,
  type AuthClientPresentationMetadata,
} from "@kavri/contracts";
import { encodeOAuthScope } from "@kavri/shared";
import { recordReaderOf } from "@kavri/shared/recordReader";
import { Data, Either, Schema } from "effect";
import { ConnectionBlockedError, ConnectionTransientError, type ConnectionAttemptError } from "./model.ts";
import { CREDENTIAL_REFUSED_DETAIL } from "./presentation.ts";
import type { Scheduler } from "./scheduler.ts";

export const DEFAULT_ENVIRONMENT_HTTP_TIMEOUT_MS = 10_000;
const LEGACY_ENVIRONMENT_DESCRIPTOR_PATH = "/.well-known/zq/environment";

export class RemoteEnvironmentAuthTimeoutError extends Data.TaggedError("RemoteEnvironmentAuthTimeoutError")<{
  readonly requestUrl: string;
  readonly timeoutMs: number;
}> {
  override get message(): string {
    return `Remote environment endpoint ${this.requestUrl} timed out after ${this.timeoutMs}ms.`;
  }
}
export class RemoteEnvironmentAuthUndeclaredStatusError extends Data.TaggedError(
  "RemoteEnvironmentAuthUndeclaredStatusError",
)<{ readonly requestUrl: string; readonly status: number }> {
  override get message(): string {
    return `Remote environment endpoint ${this.requestUrl} returned undeclared status ${this.status}.`;
  }
}
export class RemoteEnvironmentAuthInvalidJsonError extends Data.TaggedError("RemoteEnvironmentAuthInvalidJsonError")<{
  readonly requestUrl: string;
  readonly cause: unknown;
}> {
  override get message(): string {
    return `Remote environment endpoint returned an invalid response from ${this.requestUrl}.`;
  }
}
export class RemoteEnvironmentAuthFetchError extends Data.TaggedError("RemoteEnvironmentAuthFetchError")<{
  readonly requestUrl: string;
  readonly cause: unknown;
}> {
  override get message(): string {
    const cause = this.cause instanceof Error ? this.cause.message : String(this.cause);
    return `Failed to fetch remote environment endpoint ${this.requestUrl} (${cause}).`;
  }
}

export type RemoteEnvironmentRequestError =
  | EnvironmentHttpCommonError
  | RemoteEnvironmentAuthTimeoutError
  | RemoteEnvironmentAuthUndeclaredStatusError
  | RemoteEnvironmentAuthInvalidJsonError
  | RemoteEnvironmentAuthFetchError;

export type FetchLike = (url: string, init: RequestInit) => Promise<Response>;

export interface EnvironmentHttpDeps {
  readonly fetch: FetchLike;
  readonly scheduler: Scheduler;
}

/** The URL with its path replaced and its query and fragment removed. */
export const environmentEndpointUrl = (httpBaseUrl: string, path: string): string => {
  const url = new URL(httpBaseUrl);
  url.pathname = path;
  url.search = "";
  url.hash = "";
  return url.href;
};

const decodeCommonError = Schema.decodeUnknownEither(EnvironmentHttpCommonError);

/**
 * Runs one request against an environment and reads its body with `schema`; every failure comes back as a
 * `RemoteEnvironmentRequestError`, thrown.
 */
export const executeEnvironmentHttpRequest = async <A, I>(
  deps: EnvironmentHttpDeps,
  requestUrl: string,
  timeoutMs: number,
  init: RequestInit,
  schema: Schema.Schema<A, I>,
): Promise<A> => {
  const abort = new AbortController();
  let timedOut = false;
  const cancelTimer = deps.scheduler.setTimer(timeoutMs, () => {
    timedOut = true;
    abort.abort();
  });
  const timeout = () => new RemoteEnvironmentAuthTimeoutError({ requestUrl, timeoutMs });
  try {
    let response: Response;
    try {
      response = await Promise.race([
        deps.fetch(requestUrl, { ...init, signal: abort.signal }),
        new Promise<never>((_, reject) => abort.signal.addEventListener("abort", () => reject(timeout()))),
      ]);
    } catch (cause) {
      if (timedOut) throw timeout();
      throw new RemoteEnvironmentAuthFetchError({ requestUrl, cause });
    }
    let text: string;
    try {
      text = await response.text();
    } catch (cause) {
      if (timedOut) throw timeout();
      throw new RemoteEnvironmentAuthInvalidJsonError({ requestUrl, cause });
    }
    let body: unknown = undefined;
    let parseFailure: unknown = undefined;
    try {
      body = JSON.parse(text);
    } catch (cause) {
      parseFailure = cause;
    }
    if (!response.ok) {
      const declared = decodeCommonError(body);
      if (Either.isRight(declared)) throw declared.right;
      throw new RemoteEnvironmentAuthUndeclaredStatusError({ requestUrl, status: response.status });
    }
    if (parseFailure !== undefined) throw new RemoteEnvironmentAuthInvalidJsonError({ requestUrl, cause: parseFailure });
    // Snapshots of thousands of rows come this way: the compiled reader, with the library's decoder for what it refuses.
    let decoded: A;
    try {
      decoded = recordReaderOf(schema)(body);
    } catch (cause) {
      throw new RemoteEnvironmentAuthInvalidJsonError({ requestUrl, cause });
    }
    return decoded;
  } finally {
    cancelTimer();
  }
};

export const fetchRemoteEnvironmentDescriptor = async (
  deps: EnvironmentHttpDeps,
  httpBaseUrl: string,
  timeoutMs: number = DEFAULT_ENVIRONMENT_HTTP_TIMEOUT_MS,
): Promise<ExecutionEnvironmentDescriptor> => {
  const get = (path: string) => {
    const url = environmentEndpointUrl(httpBaseUrl, path);
    return executeEnvironmentHttpRequest(deps, url, timeoutMs, { method: "GET" }, ExecutionEnvironmentDescriptor);
  };
  try {
    return await get(ENVIRONMENT_DESCRIPTOR_PATH);
  } catch (error) {
    // Servers of an earlier line answer only at their old path.
    if (
      error instanceof RemoteEnvironmentAuthInvalidJsonError ||
      error instanceof RemoteEnvironmentAuthUndeclaredStatusError
    ) {
      return get(LEGACY_ENVIRONMENT_DESCRIPTOR_PATH);
    }
    throw error;
  }
};

export const bootstrapRemoteBearerSession = async (
  deps: EnvironmentHttpDeps,
  input: {
    readonly httpBaseUrl: string;
    readonly credential: string;
    readonly scopes?: ReadonlyArray<string> | undefined;
    readonly clientMetadata?: AuthClientPresentationMetadata | undefined;
    readonly timeoutMs?: number | undefined;
  },
): Promise<AuthAccessTokenResult> => {
  const form = new URLSearchParams();
  form.set("grant_type", AuthTokenExchangeGrantType);
  form.set("subject_token", input.credential);
  form.set("subject_token_type", AuthEnvironmentBootstrapTokenType);
  form.set("requested_token_type", AuthAccessTokenType);
  if (input.scopes !== undefined) {
    const scope = encodeOAuthScope(input.scopes);
    if (Either.isLeft(scope)) throw scope.left;
    form.set("scope", scope.right);
  }
  const metadata = input.clientMetadata;
  if (metadata?.label !== undefined) form.set("client_label", metadata.label);
  if (metadata?.deviceType !== undefined) form.set("client_device_type", metadata.deviceType);
  if (metadata?.os !== undefined) form.set("client_os", metadata.os);
  const url = environmentEndpointUrl(input.httpBaseUrl, "/oauth/token");
  return executeEnvironmentHttpRequest(
    deps,
    url,
    input.timeoutMs ?? DEFAULT_ENVIRONMENT_HTTP_TIMEOUT_MS,
    {
      method: "POST",
      headers: { "content-type": "application/x-www-form-urlencoded" },
      body: form.toString(),
    },
    AuthAccessTokenResult,
  );
};

export const issueRemoteWebSocketTicket = (
  deps: EnvironmentHttpDeps,
  httpBaseUrl: string,
  bearerToken: string,
  timeoutMs: number = DEFAULT_ENVIRONMENT_HTTP_TIMEOUT_MS,
) =>
  executeEnvironmentHttpRequest(
    deps,
    environmentEndpointUrl(httpBaseUrl, "/api/auth/websocket-ticket"),
    timeoutMs,
    { method: "POST", headers: { authorization: `Bearer ${bearerToken}` } },
    AuthWebSocketTicketResult,
  );

export const resolveRemoteWebSocketConnectionUrl = async (
  deps: EnvironmentHttpDeps,
  input: { readonly wsBaseUrl: string; readonly httpBaseUrl: string; readonly bearerToken: string; readonly timeoutMs?: number },
): Promise<string> => {
  const { ticket } = await issueRemoteWebSocketTicket(deps, input.httpBaseUrl, input.bearerToken, input.timeoutMs);
  const url = new URL(input.wsBaseUrl);
  if (url.pathname === "" || url.pathname === "/") url.pathname = "/ws";
  url.searchParams.set("wsTicket", ticket);
  return url.href;
};

export const mapRemoteEnvironmentError = (error: unknown): ConnectionAttemptError => {
  const tagged = error as { readonly _tag?: string; readonly traceId?: string; readonly message?: string };
  const traceId = typeof tagged.traceId === "string" ? { traceId: tagged.traceId } : {};
  const blocked = (reason: ConnectionBlockedError["reason"], detail: string) =>
    new ConnectionBlockedError({ reason, detail, ...traceId });
  switch (tagged?._tag) {
    case "EnvironmentAuthInvalidError":
      return blocked("authentication", CREDENTIAL_REFUSED_DETAIL);
    case "EnvironmentScopeRequiredError":
    case "EnvironmentOperationForbiddenError":
      return blocked("permission", "The environment credential does not grant the required access.");
    case "EnvironmentRequestInvalidError":
      return blocked("configuration", "The environment rejected the authentication request.");
    case "EnvironmentResourceNotFoundError":
      return blocked("configuration", "The environment endpoint could not be found.");
    case "EnvironmentInternalError":
      return new ConnectionTransientError({
        reason: "remote-unavailable",
        detail: "The environment could not authorize the connection.",
        ...traceId,
      });
    case "RemoteEnvironmentAuthTimeoutError":
      return new ConnectionTransientError({ reason: "timeout", detail: String(tagged.message) });
    case "RemoteEnvironmentAuthFetchError":
      return new ConnectionTransientError({ reason: "network", detail: String(tagged.message) });
    case "OAuthScopeEncodingError":
      return blocked("configuration", String(tagged.message));
    default:
      return new ConnectionTransientError({
        reason: "remote-unavailable",
        detail: String(tagged?.message ?? error),
      });
  }
};
