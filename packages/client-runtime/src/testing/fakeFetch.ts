import type { FetchLike } from "../connection/environmentHttp.ts";

export interface RecordedRequest {
  readonly method: string;
  readonly url: string;
  readonly headers: Record<string, string>;
  readonly body: string | undefined;
}

export type FakeRoute = (request: RecordedRequest) => Response | Promise<Response> | "hang" | "refuse";

export const json = (status: number, body: unknown): Response =>
  new Response(JSON.stringify(body), { status, headers: { "content-type": "application/json" } });

export const descriptorJson = (environmentId: string, os = "linux") => ({
  environmentId,
  label: `Server ${environmentId}`,
  platform: { os, arch: "x64" },
  serverVersion: "1.0.0",
  capabilities: {},
});

/** An in-process HTTP server: routes keyed by "METHOD /path", every request recorded. */
export const fakeFetch = (routes: Record<string, FakeRoute>) => {
  const requests: Array<RecordedRequest> = [];
  const fetch: FetchLike = async (url, init) => {
    const headers: Record<string, string> = {};
    new Headers(init.headers).forEach((value, key) => (headers[key] = value));
    const request: RecordedRequest = {
      method: init.method ?? "GET",
      url,
      headers,
      body: typeof init.body === "string" ? init.body : undefined,
    };
    requests.push(request);
    const route = routes[`${request.method} ${new URL(url).pathname}`];
    const answer = route ? await route(request) : json(404, { error: "no route" });
    if (answer === "refuse") throw new TypeError("connection refused");
    if (answer === "hang") {
      return new Promise<Response>((_, reject) =>
        init.signal?.addEventListener("abort", () => reject(new Error("aborted"))),
      );
    }
    return answer;
  };
  return { fetch, requests, paths: () => requests.map((request) => `${request.method} ${new URL(request.url).pathname}`) };
};

export const ticketRoute = (): FakeRoute => {
  let counter = 0;
  return () => json(200, { ticket: `ticket-${++counter}`, expiresAt: "2030-01-01T00:00:00.000Z" });
};
