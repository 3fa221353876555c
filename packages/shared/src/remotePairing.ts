import * as Headers from "@effect/platform/Headers";
import { Data, Either, Layer } from "effect";

export interface ResolvedRemotePairingTarget {
  readonly credential: string;
  readonly httpBaseUrl: string;
  readonly wsBaseUrl: string;
}

export class RemoteBackendUrlMissingError extends Data.TaggedError("RemoteBackendUrlMissingError")<{}> {
  override get message(): string {
    return "Enter a backend URL.";
  }
}

export class RemotePairingUrlInvalidError extends Data.TaggedError("RemotePairingUrlInvalidError")<{
  readonly cause?: unknown;
  readonly protocol?: string;
}> {
  override get message(): string {
    return "Pairing URL is invalid.";
  }
}

export class RemoteBackendUrlInvalidError extends Data.TaggedError("RemoteBackendUrlInvalidError")<{
  readonly source: "direct-host";
  readonly cause?: unknown;
  readonly protocol?: string;
}> {
  override get message(): string {
    return "Backend URL is invalid.";
  }
}

export class RemotePairingTokenMissingError extends Data.TaggedError("RemotePairingTokenMissingError")<{
  readonly host: string;
}> {
  override get message(): string {
    return "Pairing URL is missing its token.";
  }
}

export class RemotePairingCodeMissingError extends Data.TaggedError("RemotePairingCodeMissingError")<{
  readonly host: string;
}> {
  override get message(): string {
    return "Enter a pairing code.";
  }
}

export type RemotePairingTargetError =
  | RemoteBackendUrlMissingError
  | RemotePairingUrlInvalidError
  | RemoteBackendUrlInvalidError
  | RemotePairingTokenMissingError
  | RemotePairingCodeMissingError;

export class OAuthScopeEncodingError extends Data.TaggedError("OAuthScopeEncodingError")<{
  readonly scopes: ReadonlyArray<string>;
  readonly invalidScopes: ReadonlyArray<string>;
  readonly duplicateScopes: ReadonlyArray<string>;
}> {
  override get message(): string {
    return "OAuth scopes must be non-empty, syntactically valid, and unique.";
  }
}

const SUPPORTED_PROTOCOLS = new Set(["http:", "https:", "ws:", "wss:"]);

const parseUrl = (text: string): Either.Either<URL, unknown> => {
  try {
    return Either.right(new URL(text));
  } catch (cause) {
    return Either.left(cause);
  }
};

const withBasePath = (url: URL, protocol: string): string => {
  const copy = new URL(url.href);
  copy.protocol = protocol;
  copy.pathname = "/";
  copy.search = "";
  copy.hash = "";
  return copy.href;
};

const httpProtocolOf = (protocol: string): string =>
  protocol === "ws:" ? "http:" : protocol === "wss:" ? "https:" : protocol;
const wsProtocolOf = (protocol: string): string =>
  protocol === "https:" || protocol === "wss:" ? "wss:" : "ws:";

const baseAddresses = (url: URL) => ({
  httpBaseUrl: withBasePath(url, httpProtocolOf(url.protocol)),
  wsBaseUrl: withBasePath(url, wsProtocolOf(url.protocol)),
});

const nonBlank = (value: string | null | undefined): string | undefined => {
  const trimmed = value?.trim();
  return trimmed ? trimmed : undefined;
};

/** The pairing token of a link: the fragment's wins over the query's. */
export const getPairingTokenFromUrl = (url: URL): string | undefined => {
  const fragment = new URLSearchParams(url.hash.startsWith("#") ? url.hash.slice(1) : url.hash);
  return nonBlank(fragment.get("token")) ?? nonBlank(url.searchParams.get("token"));
};

export const setPairingTokenOnUrl = (url: URL, credential: string): URL => {
  const copy = new URL(url.href);
  copy.searchParams.delete("token");
  if (copy.search === "?") copy.search = "";
  copy.hash = new URLSearchParams({ token: credential }).toString();
  return copy;
};

export const resolveRemotePairingTarget = (input: {
  readonly pairingUrl?: string | undefined;
  readonly host?: string | undefined;
  readonly pairingCode?: string | undefined;
}): Either.Either<ResolvedRemotePairingTarget, RemotePairingTargetError> => {
  const pairingUrl = nonBlank(input.pairingUrl);
  if (pairingUrl !== undefined) {
    const parsed = parseUrl(pairingUrl);
    if (Either.isLeft(parsed)) return Either.left(new RemotePairingUrlInvalidError({ cause: parsed.left }));
    const url = parsed.right;
    if (!SUPPORTED_PROTOCOLS.has(url.protocol)) {
      return Either.left(new RemotePairingUrlInvalidError({ protocol: url.protocol }));
    }
    const credential = getPairingTokenFromUrl(url);
    if (credential === undefined) return Either.left(new RemotePairingTokenMissingError({ host: url.host }));
    return Either.right({ credential, ...baseAddresses(url) });
  }
  const host = nonBlank(input.host);
  if (host === undefined) return Either.left(new RemoteBackendUrlMissingError());
  const stripped = host.replace(/^\/+/, "");
  const withScheme = /^[a-z][a-z0-9+.-]*:\/\//i.test(stripped) ? stripped : `https://${stripped}`;
  const parsed = parseUrl(withScheme);
  if (Either.isLeft(parsed)) {
    return Either.left(new RemoteBackendUrlInvalidError({ source: "direct-host", cause: parsed.left }));
  }
  const url = parsed.right;
  if (!SUPPORTED_PROTOCOLS.has(url.protocol)) {
    return Either.left(new RemoteBackendUrlInvalidError({ source: "direct-host", protocol: url.protocol }));
  }
  const normalized = withBasePath(url, url.protocol);
  const pairingCode = nonBlank(input.pairingCode);
  if (pairingCode === undefined) return Either.left(new RemotePairingCodeMissingError({ host: normalized }));
  return Either.right({ credential: pairingCode, ...baseAddresses(url) });
};

export const normalizeHttpBaseUrl = (text: string): Either.Either<string, Error> => {
  const parsed = parseUrl(text);
  if (Either.isLeft(parsed)) {
    const cause = parsed.left;
    return Either.left(cause instanceof Error ? cause : new Error(String(cause)));
  }
  const protocol = httpProtocolOf(parsed.right.protocol);
  if (protocol !== "http:" && protocol !== "https:") {
    return Either.left(new Error(`Endpoint must use HTTP or HTTPS. Received ${parsed.right.protocol}`));
  }
  return Either.right(withBasePath(parsed.right, protocol));
};

export const deriveWsBaseUrl = (httpBaseUrl: string): Either.Either<string, Error> =>
  Either.map(normalizeHttpBaseUrl(httpBaseUrl), (base) => {
    const url = new URL(base);
    return withBasePath(url, url.protocol === "https:" ? "wss:" : "ws:");
  });

const SCOPE_TOKEN = /^[\x21\x23-\x5B\x5D-\x7E]+$/;

export const encodeOAuthScope = (scopes: ReadonlyArray<string>): Either.Either<string, OAuthScopeEncodingError> => {
  const invalidScopes: Array<string> = [];
  const duplicateScopes: Array<string> = [];
  const seen = new Set<string>();
  for (const scope of scopes) {
    if (!SCOPE_TOKEN.test(scope) && !invalidScopes.includes(scope)) invalidScopes.push(scope);
    if (seen.has(scope) && !duplicateScopes.includes(scope)) duplicateScopes.push(scope);
    seen.add(scope);
  }
  if (scopes.length === 0 || invalidScopes.length > 0 || duplicateScopes.length > 0) {
    return Either.left(new OAuthScopeEncodingError({ scopes, invalidScopes, duplicateScopes }));
  }
  return Either.right(scopes.join(" "));
};

/**
 * The HTTP client setting that hides the proof-of-possession header's value in logs and traces, beside the secret
 * headers the client hides already (authorization, cookies, API keys).
 */
export const httpHeaderRedactionLayer: Layer.Layer<never> = Layer.fiberRefLocallyScopedWith(Headers.currentRedactedNames, (names) =>
  names.includes("dpop") ? names : [...names, "dpop"],
);
