// Account settings sync end to end: two devices (two browser contexts, each against its own real `kavri serve`)
// signed into one account of a loopback account service written here (session check, sign-out, sync push and
// pull, the change-hint socket, API keys), in the interface built with that service's address. A theme chosen on
// one device and a portable server setting changed on its server reach the other device and its settings.json;
// the Sync page reads healthy and then failing with the sidebar's identity row; the API page creates and revokes
// a key.
import { cp, readdir, readFile, rm, writeFile } from "node:fs/promises";
import { createServer, type IncomingMessage, type ServerResponse } from "node:http";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { preview, type PreviewServer } from "vite";
import { afterAll, beforeAll, expect, test } from "vitest";
import { WebSocketServer, type WebSocket } from "ws";
import { installDesktopBridgeStandIn } from "./builtInterface.ts";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace, type RealServer } from "./realWorkspace.ts";

const playground = usePlayground("account-sync", { viewport: { width: 1280, height: 860 } });
const deviceA = useRealWorkspace();
const deviceB = useRealWorkspace();

const shot = (page: Page, name: string) => page.screenshot({ path: join(SCREENSHOT_ROOT, "account-sync", `${name}.png`) });

// ---- the account service stand-in ----

interface StoredMutation {
  readonly id: string;
  readonly [key: string]: unknown;
}

interface ApiKeyRecord {
  readonly id: string;
  readonly label: string;
  readonly prefix: string;
  readonly createdAt: string;
  readonly lastUsedAt: string | null;
}

/** Both devices' session tokens belong to one account. */
const TOKENS: Readonly<Record<string, string>> = { "session-device-a": "acct-1", "session-device-b": "acct-1" };

const startAccountService = async () => {
  const log: StoredMutation[] = [];
  const keys: ApiKeyRecord[] = [];
  const createdLabels: string[] = [];
  const sockets = new Set<WebSocket>();
  const state = { failSync: null as number | null, pushes: 0 };

  const send = (response: ServerResponse, status: number, body?: unknown) => {
    response.writeHead(status, {
      "access-control-allow-origin": "*",
      ...(body === undefined ? {} : { "content-type": "application/json" }),
    });
    response.end(body === undefined ? undefined : JSON.stringify(body));
  };
  const readBody = async (request: IncomingMessage): Promise<any> => {
    const chunks: Buffer[] = [];
    for await (const chunk of request) chunks.push(chunk as Buffer);
    return chunks.length === 0 ? null : JSON.parse(Buffer.concat(chunks).toString("utf8"));
  };
  const accountOf = (request: IncomingMessage) => TOKENS[(request.headers.authorization ?? "").replace(/^Bearer /i, "")] ?? null;

  const server = createServer((request, response) => {
    void (async () => {
      const path = new URL(request.url ?? "/", "http://stand-in").pathname;
      // the page is served from another loopback port: answer the browser's preflight
      if (request.method === "OPTIONS") {
        response.writeHead(204, {
          "access-control-allow-origin": "*",
          "access-control-allow-headers": "authorization, content-type",
          "access-control-allow-methods": "GET, POST, DELETE",
        });
        return response.end();
      }
      const account = accountOf(request);
      if (path === "/v1/auth/logout") return send(response, 204);
      if (!account) return send(response, 401, { message: "Sign in again." });
      if (path === "/v1/auth/me") return send(response, 200, { accountId: account, email: "ada@example.test" });
      if (path === "/v1/sync/push" || path === "/v1/sync/pull") {
        const body = await readBody(request);
        if (state.failSync !== null) return send(response, state.failSync, { message: "unavailable" });
        if (path === "/v1/sync/push") {
          state.pushes += 1;
          const known = new Set(log.map((mutation) => mutation.id));
          for (const mutation of body.mutations as StoredMutation[]) if (!known.has(mutation.id)) log.push(mutation);
          send(response, 200, { acceptedMutationIds: body.mutations.map((mutation: StoredMutation) => mutation.id), cursor: String(log.length) });
          for (const socket of sockets) socket.send(JSON.stringify({ type: "sync" }));
          return;
        }
        const start = body.after === undefined ? 0 : Number(body.after);
        const page = log.slice(start, start + body.limit);
        return send(response, 200, { mutations: page, cursor: String(start + page.length), hasMore: start + page.length < log.length });
      }
      if (path === "/v1/account/api-keys" && request.method === "GET") return send(response, 200, { keys });
      if (path === "/v1/account/api-keys" && request.method === "POST") {
        const { label } = await readBody(request);
        createdLabels.push(label);
        const id = `key-${keys.length + 1}`;
        const apiKey: ApiKeyRecord = { id, label, prefix: `kvk_${id}`, createdAt: new Date().toISOString(), lastUsedAt: null };
        keys.push(apiKey);
        return send(response, 201, { key: `kvk_${id}_secretvalue`, apiKey });
      }
      const revoke = /^\/v1\/account\/api-keys\/([^/]+)$/.exec(path);
      if (revoke && request.method === "DELETE") {
        const at = keys.findIndex((key) => key.id === decodeURIComponent(revoke[1]!));
        if (at >= 0) keys.splice(at, 1);
        return send(response, 204);
      }
      send(response, 404, { message: "no such route" });
    })().catch((error: unknown) => send(response, 500, { message: String(error) }));
  });
  const hints = new WebSocketServer({ server, path: "/v1/sync/events" });
  hints.on("connection", (socket) => {
    socket.on("message", (data) => {
      const message = JSON.parse(String(data)) as { type?: string; token?: string; deviceId?: string };
      if (message.type === "authenticate" && message.token && TOKENS[message.token] && message.deviceId) sockets.add(socket);
    });
    socket.on("close", () => sockets.delete(socket));
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const address = server.address();
  if (!address || typeof address === "string") throw new Error("the account service has no port");
  return {
    url: `http://127.0.0.1:${address.port}`,
    log,
    keys,
    createdLabels,
    state,
    close: async () => {
      for (const socket of sockets) socket.terminate();
      hints.close();
      await new Promise<void>((done) => server.close(() => done()));
    },
  };
};

// ---- the interface built with the service's address ----

const copyWithServiceAddress = async (dist: string, placeholder: string, url: string): Promise<string> => {
  const dir = mkdtempSync(join(tmpdir(), "kavri-account-web-"));
  await cp(dist, dir, { recursive: true });
  const files = (await readdir(dir, { recursive: true })).filter((name) => name.endsWith(".js"));
  for (const name of files) {
    const text = await readFile(join(dir, name), "utf8");
    if (text.includes(placeholder)) await writeFile(join(dir, name), text.split(placeholder).join(url));
  }
  return dir;
};

let service: Awaited<ReturnType<typeof startAccountService>>;
let site: PreviewServer;
let siteDir = "";
let appUrl = "";

beforeAll(async () => {
  const tool = (await import(fileURLToPath(new URL("../tools/accountServiceBuild.mjs", import.meta.url)))) as {
    ensureAccountServiceBuild: () => Promise<string>;
    ACCOUNT_SERVICE_PLACEHOLDER: string;
  };
  const dist = await tool.ensureAccountServiceBuild();
  service = await startAccountService();
  siteDir = await copyWithServiceAddress(dist, tool.ACCOUNT_SERVICE_PLACEHOLDER, service.url);
  site = await preview({
    configFile: fileURLToPath(new URL("../vite.config.ts", import.meta.url)),
    root: fileURLToPath(new URL("..", import.meta.url)),
    logLevel: "warn",
    build: { outDir: siteDir },
    preview: { host: "127.0.0.1", port: 0 },
  });
  const address = site.httpServer.address();
  if (!address || typeof address === "string") throw new Error("the interface server has no port");
  appUrl = `http://127.0.0.1:${address.port}/`;
}, 900_000);

afterAll(async () => {
  await site?.close();
  await service?.close();
  if (siteDir) await rm(siteDir, { recursive: true, force: true });
});

// The shell's account session (restored signed in) and a confirm that says yes and keeps the question.
function accountBridge({ token }: { readonly token: string }): void {
  const bridge = (window as unknown as { desktopBridge: Record<string, unknown> }).desktopBridge;
  bridge["getAccountSession"] = async () => token;
  bridge["setAccountSession"] = async () => true;
  bridge["clearAccountSession"] = async () => undefined;
  bridge["confirm"] = async (message: string) => {
    ((window as unknown as { confirmQuestions?: string[] }).confirmQuestions ??= []).push(message);
    return true;
  };
}

const prepared = new WeakSet<Page>();
const openDevice = async (page: Page, server: RealServer, token: string, route: string) => {
  if (!prepared.has(page)) {
    prepared.add(page);
    await installDesktopBridgeStandIn(page, server);
    await page.addInitScript(accountBridge, { token });
  }
  await page.goto(`${appUrl}#${route}`, { waitUntil: "commit", timeout: 30_000 });
};

/** A theme chosen in another window of the page: the storage event the theme store follows. */
const chooseTheme = (page: Page, theme: string) =>
  page.evaluate((theme) => {
    localStorage.setItem("kavricode:theme", theme);
    localStorage.setItem("kavricode:theme-appearance-mode", "dark");
    window.dispatchEvent(new StorageEvent("storage", { key: "kavricode:theme" }));
  }, theme);

const themeOf = (page: Page) => page.evaluate(() => document.documentElement.getAttribute("data-theme-id"));
const statusBadge = (page: Page) => page.getByText(/^(Healthy|Needs attention|Not running)$/);

test("a theme and a portable server setting chosen on one device reach the other", async () => {
  const a = playground.page;
  const b = await playground.isolate();
  await openDevice(a, deviceA().server, "session-device-a", "/settings/sync");
  await openDevice(b, deviceB().server, "session-device-b", "/settings/sync");
  await statusBadge(a).filter({ hasText: "Healthy" }).waitFor({ timeout: 60_000 });
  await statusBadge(b).filter({ hasText: "Healthy" }).waitFor({ timeout: 60_000 });
  // both devices published themselves to the account's machine directory
  await expect.poll(() => b.getByTestId("sync-machine").count(), { timeout: 30_000 }).toBe(2);

  expect(await themeOf(b)).not.toBe("grove");
  await chooseTheme(a, "grove");
  await expect.poll(() => themeOf(a)).toBe("grove");
  // B learns of it from the service's hint, well before its next timed reconcile
  await expect.poll(() => themeOf(b), { timeout: 20_000 }).toBe("grove");

  await deviceA().call("server.updateSettings", { patch: { newWorktreesStartFromOrigin: true } });
  const published = () =>
    service.log.some((mutation) => JSON.stringify(mutation).includes('"path":"/newWorktreesStartFromOrigin"') && mutation["value"] === true);
  await expect.poll(published, { timeout: 20_000 }).toBe(true);
  const settingsFile = join(deviceB().server.stateDir, "settings.json");
  await expect
    .poll(async () => JSON.parse(await readFile(settingsFile, "utf8").catch(() => "{}"))["newWorktreesStartFromOrigin"], { timeout: 30_000 })
    .toBe(true);
  await a.getByText("Settings are up to date.").waitFor();
  await shot(b, "sync-healthy");
  // two pages of the full interface opening and settling on a loaded machine
}, 120_000);

test("the Sync page and the identity row say when the service fails, and the change waiting goes out after", async () => {
  const a = playground.page;
  await statusBadge(a).filter({ hasText: "Healthy" }).waitFor({ timeout: 60_000 });
  playground.expectConsoleErrors(/status of 500/);
  service.state.failSync = 500;
  const before = service.log.length;
  await chooseTheme(a, "ocean");
  await statusBadge(a).filter({ hasText: "Needs attention" }).waitFor({ timeout: 20_000 });
  await a.getByText("Settings sync failed: KavriCode sync request failed (500).").waitFor();
  expect(await a.getByTestId("sync-failure").textContent()).toContain("Account service failed");
  expect(await a.getByTestId("account-sync-line").textContent()).toBe("Sync needs attention");
  await shot(a, "sync-failing");

  service.state.failSync = null;
  await a.evaluate(() => window.dispatchEvent(new Event("focus")));
  await statusBadge(a).filter({ hasText: "Healthy" }).waitFor({ timeout: 20_000 });
  expect(await a.getByTestId("account-sync-line").textContent()).toBe("Signed in");
  expect(service.log.slice(before).some((mutation) => JSON.stringify(mutation).includes("ocean"))).toBe(true);
});

test("the API page sends a trimmed name, shows the key once, and revokes it after asking", async () => {
  const a = playground.page;
  await openDevice(a, deviceA().server, "session-device-a", "/settings/api");
  const name = a.getByLabel("New key name");
  await name.waitFor({ timeout: 60_000 });
  await name.fill(" Tamberlyn ");
  await a.getByRole("button", { name: "Create key" }).click();
  await a.getByText('Copy the key for "Tamberlyn" now').waitFor();
  expect(service.createdLabels).toEqual(["Tamberlyn"]);
  await a.getByText("kvk_key-1_secretvalue").waitFor();
  await shot(a, "api-new-key");

  await a.getByRole("button", { name: "Done" }).click();
  await a.getByText("kvk_key-1_secretvalue").waitFor({ state: "detached" });
  await a.getByRole("button", { name: "Revoke Tamberlyn" }).click();
  await expect.poll(() => service.keys.length).toBe(0);
  expect(await a.evaluate(() => (window as unknown as { confirmQuestions?: string[] }).confirmQuestions)).toEqual([
    'Revoke "Tamberlyn"? Anything using it loses access at once.',
  ]);
  await a.getByRole("button", { name: "Revoke Tamberlyn" }).waitFor({ state: "detached" });
});
