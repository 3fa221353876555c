// A loopback stand-in of the account pool server for the browser suites: scripted answers by "METHOD path", the
// usage windows and the active account changeable between polls, and every request recorded.
import { createServer, type IncomingMessage, type Server } from "node:http";
import type { AddressInfo } from "node:net";

export interface StandInAccount {
  readonly poolId: string;
  readonly accountUuid: string;
  readonly label: string;
  readonly plan: string;
  readonly fiveHour: number;
  readonly sevenDay: number;
}

export interface PoolStandIn {
  readonly baseUrl: string;
  accounts: StandInAccount[];
  activePoolId: string;
  readonly requests: string[];
  /** Answers of routes besides the pool's usage reads ("POST /usage/accounts/p2/activate" → status and body). */
  readonly answers: Map<string, { readonly status: number; readonly body: string }>;
  close(): Promise<void>;
}

const ok = (data: unknown) => JSON.stringify({ ok: true, data });
const readBody = (request: IncomingMessage) =>
  new Promise<string>((resolve) => {
    let body = "";
    request.on("data", (chunk) => (body += chunk));
    request.on("end", () => resolve(body));
  });

export async function startPoolStandIn(accounts: StandInAccount[], activePoolId: string): Promise<PoolStandIn> {
  const hour = 3_600_000;
  const state: Omit<PoolStandIn, "baseUrl" | "close"> = { accounts, activePoolId, requests: [], answers: new Map() };
  const answer = (route: string): { status: number; body: string } => {
    const scripted = state.answers.get(route);
    if (scripted) return { ...scripted };
    const now = Date.now();
    switch (route) {
      case "GET /me":
        return { status: 200, body: ok({ user: { id: "u1" }, machines: [] }) };
      case "POST /sync/machines":
        return { status: 200, body: ok({ id: "m-browser", proxy_token: "px-browser" }) };
      case "GET /usage-token":
        return { status: 200, body: ok({ usage_token: "ut-browser" }) };
      case "GET /usage":
        return {
          status: 200,
          body: ok({
            accounts: state.accounts.map((account) => ({
              id: `${account.accountUuid}:org`,
              label: account.label,
              plan: { label: account.plan },
              status: "ok",
              fetched_at: new Date(now).toISOString(),
              windows: {
                five_hour: { utilization: account.fiveHour, resets_at: new Date(now + 2 * hour + 5 * 60_000).toISOString() },
                seven_day: { utilization: account.sevenDay, resets_at: new Date(now + 3 * 24 * hour).toISOString() },
              },
            })),
          }),
        };
      case "GET /accounts":
        return {
          status: 200,
          body: ok({
            lifetimeSpendUsd: 1234.5,
            autoswitch: false,
            accounts: state.accounts.map((account) => ({ id: account.poolId, accountUuid: account.accountUuid, orgUuid: "org" })),
          }),
        };
      case "GET /accounts/active": {
        const active = state.accounts.find((account) => account.poolId === state.activePoolId);
        return {
          status: 200,
          body: ok({ active: active ? { id: active.poolId, label: active.label, tier: active.plan } : null, time_today_seconds: 3_720 }),
        };
      }
      case "POST /sessions/lookup":
        return { status: 200, body: ok({ sessions: {} }) };
      default:
        return { status: 404, body: "" };
    }
  };
  const server: Server = createServer(async (request, response) => {
    await readBody(request);
    const route = `${request.method} ${request.url}`;
    state.requests.push(route);
    const activate = /^POST \/usage\/accounts\/([^/]+)\/activate$/.exec(route);
    if (activate && !state.answers.has(route)) {
      state.activePoolId = decodeURIComponent(activate[1] as string);
      response.writeHead(204).end();
      return;
    }
    const { status, body } = answer(route);
    response.writeHead(status, { "Content-Type": "application/json" }).end(body);
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const port = (server.address() as AddressInfo).port;
  return Object.assign(state, {
    baseUrl: `http://127.0.0.1:${port}`,
    close: () => new Promise<void>((resolve) => server.close(() => resolve())),
  }) as PoolStandIn;
}
