// The first open's requests to the desktop's own server, asked for by a small script in the page's head while the
// application's code is still on its way: the environment descriptor, a socket ticket and the shell snapshot. Each
// one waited before on the step ahead of it (the main module's evaluation, the device cache, the first render),
// and under load each of those steps stretched. The connection layer's own requests take these answers in their
// place, once each, when they ask for the same thing the same way.
import type { FetchLike } from "@kavri/client-runtime";

/** The page global the head script keeps its requests in. */
export const EARLY_REQUESTS_GLOBAL = "kavriEarlyRequests";

/** An early answer older than this is not taken: the caller asks afresh. Well inside a socket ticket's lifetime. */
export const EARLY_ANSWER_MAX_AGE_MS = 10_000;

export interface EarlyRequest {
  readonly method: string;
  readonly url: string;
  /** The Authorization header it was sent with; null for none. */
  readonly authorization: string | null;
  /** `performance.now()` when it was sent. */
  readonly sentAt: number;
  readonly answer: Promise<Response>;
}

/** What the head script needs to know; handed to it as data, since it runs before any module. */
export interface EarlyRequestPaths {
  readonly global: string;
  readonly primaryId: string;
  readonly descriptorPath: string;
  readonly ticketPath: string;
  readonly shellPath: string;
}

/**
 * The head script: inside the desktop shell, asks the primary environment for its descriptor at once and, with the
 * shell's bearer token, for a socket ticket and the shell snapshot. Outside the shell (a paired browser) it does
 * nothing. Self-contained (no imports, no closures): it is written into the page as its source text.
 */
export function startEarlyRequests(paths: EarlyRequestPaths): void {
  try {
    const bridge = (window as unknown as { desktopBridge?: { getLocalEnvironmentBootstraps?: () => unknown; getLocalEnvironmentBearerToken?: () => unknown } }).desktopBridge;
    if (!bridge || typeof bridge.getLocalEnvironmentBootstraps !== "function" || typeof bridge.getLocalEnvironmentBearerToken !== "function") return;
    const bootstraps = bridge.getLocalEnvironmentBootstraps();
    const primary = Array.isArray(bootstraps)
      ? (bootstraps as Array<{ id?: unknown; httpBaseUrl?: unknown; wsBaseUrl?: unknown }>).find((bootstrap) => bootstrap?.id === paths.primaryId)
      : undefined;
    const base = primary?.httpBaseUrl;
    if (typeof base !== "string" || base === "" || typeof primary?.wsBaseUrl !== "string" || primary.wsBaseUrl === "") return;
    const requests: EarlyRequest[] = [];
    (window as unknown as Record<string, unknown>)[paths.global] = requests;
    const ask = (method: string, path: string, authorization: string | null) => {
      const url = new URL(base);
      url.pathname = path;
      url.search = "";
      url.hash = "";
      const answer = fetch(url.href, { method, headers: authorization === null ? {} : { authorization }, credentials: "omit" });
      // whoever takes it sees a failure; one nobody takes is nobody's to report
      answer.catch(() => undefined);
      requests.push({ method, url: url.href, authorization, sentAt: performance.now(), answer });
    };
    // the descriptor is public: it need not wait for the token
    ask("GET", paths.descriptorPath, null);
    Promise.resolve(bridge.getLocalEnvironmentBearerToken()).then(
      (token) => {
        if (typeof token !== "string" || token === "") return;
        ask("POST", paths.ticketPath, `Bearer ${token}`);
        ask("GET", paths.shellPath, `Bearer ${token}`);
      },
      () => undefined,
    );
  } catch {
    // the connection layer asks for everything itself
  }
}

/**
 * The early answer to a request sent as `method` to `url` with that Authorization header (null: none), taken out so
 * no one gets it twice; undefined when there is none young enough. Older ones are dropped on the way.
 */
export const takeEarlyAnswer = (
  method: string,
  url: string,
  authorization: string | null,
  now: number = performance.now(),
  requests: EarlyRequest[] | undefined = (globalThis as unknown as Record<string, EarlyRequest[] | undefined>)[EARLY_REQUESTS_GLOBAL],
): Promise<Response> | undefined => {
  if (!requests || requests.length === 0) return undefined;
  for (let index = requests.length - 1; index >= 0; index -= 1) {
    if (now - requests[index]!.sentAt > EARLY_ANSWER_MAX_AGE_MS) requests.splice(index, 1);
  }
  const index = requests.findIndex(
    (request) => request.method === method.toUpperCase() && request.url === url && request.authorization === authorization,
  );
  if (index < 0) return undefined;
  return requests.splice(index, 1)[0]!.answer;
};

/**
 * `fetch` that answers a request the head script already sent the same way with its answer, and asks afresh when
 * that early request failed (the server may have come up since). A request with a body is never answered early.
 */
export const withEarlyAnswers =
  (fetch: FetchLike, take: typeof takeEarlyAnswer = takeEarlyAnswer): FetchLike =>
  (url, init) => {
    const early = init.body == null ? take(init.method ?? "GET", url, new Headers(init.headers).get("authorization")) : undefined;
    return early ? early.catch(() => fetch(url, init)) : fetch(url, init);
  };
