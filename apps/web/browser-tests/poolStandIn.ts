// A loopback stand-in of the account pool server for the browser suites: scripted answers by "METHOD path", the
// usage windows and the active account changeable between polls, and every request recorded. It also stands in for
// Claude's and the maker's sign-in and token addresses, so a sign-in under test never leaves the machine.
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

export interface StandInCodexAccount {
  readonly id: string;
  readonly slot: number;
  readonly label: string;
  readonly plan: string | null;
  readonly isActive: boolean;
  readonly needsReauth: boolean;
  readonly stillServing: boolean;
  readonly dedicatedAuth: boolean;
  readonly fiveHour: number | null;
  readonly sevenDay: number | null;
}

export interface PoolStandIn {
  readonly baseUrl: string;
  accounts: StandInAccount[];
  codexAccounts: StandInCodexAccount[];
  codexAutoswitch: boolean;
  presenceEnabled: boolean;
  activePoolId: string;
  autoswitch: boolean;
  readonly requests: string[];
  /** The last body each route was sent ("POST /accounts" → its JSON text). */
  readonly bodies: Map<string, string>;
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
  const state: Omit<PoolStandIn, "baseUrl" | "close"> = {
    accounts,
    activePoolId,
    autoswitch: false,
    codexAccounts: [],
    codexAutoswitch: true,
    presenceEnabled: false,
    requests: [],
    bodies: new Map(),
    answers: new Map(),
  };
  let baseUrl = "";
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
            autoswitch: state.autoswitch,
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
      // Claude's token endpoint: any code exchanges for a fresh pair of tokens.
      case "POST /v1/oauth/token":
        return { status: 200, body: JSON.stringify({ access_token: "at-added", refresh_token: "rt-added", expires_in: 3_600, scope: "user:inference user:profile" }) };
      // The maker's token endpoint, then the pool linking the machine for the access token it issued.
      case "POST /api/v1/login/oauth/token":
        return { status: 200, body: JSON.stringify({ access_token: "vorn-access" }) };
      case "POST /link/oauth":
        return { status: 200, body: ok({ token: "master-from-vorn", server: baseUrl, machine_id: "m-browser", proxy_token: "px-browser" }) };
      case "GET /codex/accounts":
        return {
          status: 200,
          body: ok({
            autoswitch: state.codexAutoswitch,
            accounts: state.codexAccounts.map(({ fiveHour, sevenDay, ...account }) => ({
              ...account,
              windows: [
                ...(fiveHour === null ? [] : [{ key: "five_hour", utilization: fiveHour, resetsAt: new Date(now + hour).toISOString() }]),
                ...(sevenDay === null ? [] : [{ key: "seven_day", utilization: sevenDay, resetsAt: new Date(now + 48 * hour).toISOString() }]),
              ],
            })),
          }),
        };
      case "GET /presence/prefs":
        return { status: 200, body: ok({ enabled: state.presenceEnabled }) };
      case "POST /sessions/lookup":
        return { status: 200, body: ok({ sessions: {} }) };
      default: {
        const history = /^GET \/history\?days=(\d+)$/.exec(route);
        if (history) return { status: 200, body: ok(standInHistory(Number(history[1]), now)) };
        return { status: 404, body: "" };
      }
    }
  };
  // Account management changes the scripted pool the way the real one would.
  const manage = (route: string, body: string): boolean => {
    const account = /^(PATCH|DELETE) \/accounts\/([^/]+)$/.exec(route);
    if (account) {
      const poolId = decodeURIComponent(account[2] as string);
      if (account[1] === "DELETE") state.accounts = state.accounts.filter((entry) => entry.poolId !== poolId);
      else {
        const { label } = JSON.parse(body) as { label: string };
        state.accounts = state.accounts.map((entry) => (entry.poolId === poolId ? { ...entry, label } : entry));
      }
      return true;
    }
    if (route === "POST /accounts") {
      const added = JSON.parse(body) as { label?: string };
      const n = state.accounts.length + 1;
      state.accounts = [...state.accounts, { poolId: `p${n}`, accountUuid: `acct-new-${n}`, label: added.label ?? `Account ${n}`, plan: "Pro", fiveHour: 0, sevenDay: 0 }];
      return true;
    }
    if (route === "POST /accounts/autoswitch") {
      state.autoswitch = (JSON.parse(body) as { enabled: boolean }).enabled;
      return true;
    }
    const codex = /^(POST|PATCH|DELETE) \/codex\/accounts\/([^/]+?)(\/activate)?$/.exec(route);
    if (codex && route !== "POST /codex/accounts/autoswitch") {
      const id = decodeURIComponent(codex[2] as string);
      if (codex[3]) state.codexAccounts = state.codexAccounts.map((entry) => ({ ...entry, isActive: entry.id === id }));
      else if (codex[1] === "DELETE") state.codexAccounts = state.codexAccounts.filter((entry) => entry.id !== id);
      else if (codex[1] === "PATCH") {
        const { label } = JSON.parse(body) as { label: string };
        state.codexAccounts = state.codexAccounts.map((entry) => (entry.id === id ? { ...entry, label } : entry));
      }
      return true;
    }
    if (route === "POST /codex/accounts/autoswitch") {
      state.codexAutoswitch = (JSON.parse(body) as { enabled: boolean }).enabled;
      return true;
    }
    if (route === "PUT /presence/prefs") {
      state.presenceEnabled = (JSON.parse(body) as { enabled: boolean }).enabled;
      return true;
    }
    return false;
  };
  const server: Server = createServer(async (request, response) => {
    const sent = await readBody(request);
    const route = `${request.method} ${request.url}`;
    state.requests.push(route);
    state.bodies.set(route, sent);
    if (!state.answers.has(route) && manage(route, sent)) {
      response.writeHead(200, { "Content-Type": "application/json" }).end(ok({}));
      return;
    }
    const activate = /^POST \/usage\/accounts\/([^/]+)\/activate$/.exec(route);
    if (activate && !state.answers.has(route)) {
      // The server names the account by its usage id ("{account uuid}:{org}"), the pool's own id also works.
      const id = decodeURIComponent(activate[1] as string);
      state.activePoolId = state.accounts.find((account) => account.poolId === id || `${account.accountUuid}:org` === id)?.poolId ?? id;
      response.writeHead(204).end();
      return;
    }
    const { status, body } = answer(route);
    response.writeHead(status, { "Content-Type": "application/json" }).end(body);
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const port = (server.address() as AddressInfo).port;
  baseUrl = `http://127.0.0.1:${port}`;
  return Object.assign(state, {
    baseUrl,
    close: () => new Promise<void>((resolve) => server.close(() => resolve())),
  }) as PoolStandIn;
}

/** A usage history over {days} days ending today: a weekly rhythm of tokens and cost, three models, tools, machines. */
export function standInHistory(days: number, now: number) {
  const dayMs = 86_400_000;
  const list = Array.from({ length: days }, (_, index) => {
    const at = new Date(now - (days - 1 - index) * dayMs);
    const weekday = at.getUTCDay();
    const weight = weekday === 0 || weekday === 6 ? 0.25 : 1 + ((index * 37) % 11) / 10;
    const inputTokens = Math.round(180_000 * weight);
    const outputTokens = Math.round(42_000 * weight);
    return {
      day: at.toISOString().slice(0, 10),
      requests: Math.round(120 * weight),
      inputTokens,
      outputTokens,
      cacheWriteTokens: 0,
      cacheReadTokens: 0,
      costUsd: Math.round(weight * 640) / 100,
      seconds: Math.round(5_400 * weight),
    };
  });
  const hourOfDay = Array.from({ length: 24 }, (_, hour) => (hour >= 9 && hour <= 18 ? 40 + ((hour * 13) % 30) : hour >= 20 && hour <= 22 ? 12 : 0));
  const sum = (key: "requests" | "inputTokens" | "outputTokens" | "costUsd" | "seconds") => list.reduce((total, day) => total + day[key], 0);
  return {
    fetchedAt: new Date(now).toISOString(),
    days: list,
    totals: {
      requests: sum("requests"),
      inputTokens: sum("inputTokens"),
      outputTokens: sum("outputTokens"),
      cacheWriteTokens: 0,
      cacheReadTokens: 0,
      costUsd: sum("costUsd"),
      seconds: sum("seconds"),
    },
    models: [
      { model: "Claude Opus", slug: "claude-opus-4", requests: 900, inputTokens: 3_000_000, outputTokens: 600_000, costUsd: 140 },
      { model: "Claude Sonnet", slug: "claude-sonnet-4", requests: 1_400, inputTokens: 1_500_000, outputTokens: 300_000, costUsd: 40 },
      { model: "Claude Haiku", slug: "claude-haiku-4", requests: 300, inputTokens: 150_000, outputTokens: 20_000, costUsd: 1.5 },
    ],
    sessions: [
      { sessionId: "5f3c9d1a-0b7e-4e52-9a61-7c1de0f4a2b3", requests: 42, inputTokens: 1, outputTokens: 1, firstSeen: "", lastSeen: new Date(now - 3 * 60_000).toISOString() },
      { sessionId: "abc", requests: 7, inputTokens: 1, outputTokens: 1, firstSeen: "", lastSeen: new Date(now - 5 * 3_600_000).toISOString() },
    ],
    tools: [
      { name: "Read", count: 1_820 },
      { name: "Edit", count: 940 },
      { name: "Bash", count: 610 },
    ],
    machines: [
      { machineId: "m-browser", hostname: "studio", requests: 2_100, seconds: 151_200 },
      { machineId: "7e2d4c6b-aaaa-bbbb-cccc-123456789abc", hostname: null, requests: 500, seconds: 20_000 },
    ],
    time: { today: 3_720, week: 30_000, month: 100_000, dailyAvg: 4_000, hourOfDay },
    spend: { totalUsd: 12_345, claudeUsd: 11_000, codexUsd: 1_345, receivedUsd: 0 },
  };
}
