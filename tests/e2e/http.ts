// The HTTP calls the end-to-end tests make against a running server, with Node's own fetch.
import type { KavriServer } from "./harness.ts";

export interface HttpAnswer {
  readonly status: number;
  readonly text: string;
  readonly headers: Headers;
}

export const call = async (
  server: Pick<KavriServer, "httpBase">,
  method: string,
  path: string,
  init: { readonly token?: string; readonly json?: unknown; readonly form?: Record<string, string> } = {},
): Promise<HttpAnswer> => {
  const headers: Record<string, string> = {};
  let body: string | undefined;
  if (init.token !== undefined) headers["authorization"] = `Bearer ${init.token}`;
  if (init.json !== undefined) {
    headers["content-type"] = "application/json";
    body = JSON.stringify(init.json);
  }
  if (init.form !== undefined) {
    headers["content-type"] = "application/x-www-form-urlencoded";
    body = new URLSearchParams(init.form).toString();
  }
  const response = await fetch(`${server.httpBase}${path}`, { method, headers, ...(body === undefined ? {} : { body }) });
  return { status: response.status, text: await response.text(), headers: response.headers };
};

const expectOk = (what: string, answer: HttpAnswer): Record<string, unknown> => {
  if (answer.status !== 200) throw new Error(`${what} answered ${answer.status}: ${answer.text}`);
  return JSON.parse(answer.text) as Record<string, unknown>;
};

/** A one-time socket ticket for the bearer token. */
export const issueTicket = async (server: KavriServer, token: string): Promise<string> => {
  const answer = expectOk("POST /api/auth/websocket-ticket", await call(server, "POST", "/api/auth/websocket-ticket", { token }));
  if (typeof answer["ticket"] !== "string") throw new Error(`no ticket in ${JSON.stringify(answer)}`);
  return answer["ticket"];
};

export const ticketSocketUrl = (server: KavriServer, ticket: string): string =>
  `${server.wsBase}/ws?wsTicket=${encodeURIComponent(ticket)}`;

export const TOKEN_EXCHANGE_GRANT = "urn:ietf:params:oauth:grant-type:token-exchange";
export const BOOTSTRAP_TOKEN_TYPE = "urn:zq:params:oauth:token-type:environment-bootstrap";

/** A pairing credential made by the owner, with the given scopes or the server's default list. */
export const createPairingLink = async (
  server: KavriServer,
  body: { readonly label?: string; readonly scopes?: ReadonlyArray<string> } = {},
): Promise<{ credential: string; id: string }> => {
  const answer = expectOk(
    "POST /api/auth/pairing-token",
    await call(server, "POST", "/api/auth/pairing-token", { token: server.ownerToken, json: body }),
  );
  return { credential: answer["credential"] as string, id: answer["id"] as string };
};

/** Exchanges a pairing credential for a session token at /oauth/token. */
export const exchangeCredential = async (
  server: KavriServer,
  credential: string,
  extra: Record<string, string> = {},
): Promise<{ accessToken: string; scope: string; raw: Record<string, unknown> }> => {
  const answer = expectOk(
    "POST /oauth/token",
    await call(server, "POST", "/oauth/token", {
      form: {
        grant_type: TOKEN_EXCHANGE_GRANT,
        subject_token: credential,
        subject_token_type: BOOTSTRAP_TOKEN_TYPE,
        requested_token_type: "urn:ietf:params:oauth:token-type:access_token",
        ...extra,
      },
    }),
  );
  return { accessToken: answer["access_token"] as string, scope: answer["scope"] as string, raw: answer };
};

export interface ShellSnapshot {
  readonly snapshotSequence: number;
  readonly projects: ReadonlyArray<{ readonly id: string; readonly title: string; readonly workspaceRoot: string }>;
  readonly threads: ReadonlyArray<{ readonly id: string; readonly projectId: string; readonly title: string }>;
}

export const fetchShell = async (server: KavriServer, token: string): Promise<ShellSnapshot> =>
  expectOk("GET /api/orchestration/shell", await call(server, "GET", "/api/orchestration/shell", { token })) as unknown as ShellSnapshot;
