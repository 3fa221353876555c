// Account settings sync end to end: two devices (two browser contexts, each against its own real `kavri serve`)
// signed into one account of a loopback account service written here (session check, sign-out, sync push and
// pull, the change-hint socket, API keys), in the interface built with that service's address. A theme chosen on
// one device and a portable server setting changed on its server reach the other device and its settings.json;
// the Sync page reads healthy and then failing with the sidebar's identity row; the API page creates and revokes
// a key. A finished chime's own clip saved on one device reaches the other through the account's sound slot.
import { createHash } from "node:crypto";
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
import { createSyncMutations } from "@kavri/client-runtime/sync/registers";
import type { ServerSettings, SyncDeviceId } from "@kavri/contracts";
import { encodePortableServerSettings } from "@kavri/shared/portableSettings";
import { renderSynthSpec } from "../src/features/sounds/synth.ts";
import { encodeWavMono } from "../src/features/sounds/wav.ts";
import { installDesktopBridgeStandIn } from "./builtInterface.ts";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace, type RealServer, type RealWorkspace } from "./realWorkspace.ts";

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

interface StoredSound {
  readonly id: string;
  readonly sha256: string;
  readonly version: number;
  readonly name: string;
  readonly durationMs: string;
  readonly mimeType: string;
  readonly bytes: Buffer;
}

const SOUND_HEADERS = ["x-sound-id", "x-sound-sha256", "x-sound-version", "x-sound-name", "x-sound-duration-ms"];

/** Both devices' session tokens belong to one account. */
const TOKENS: Readonly<Record<string, string>> = { "session-device-a": "acct-1", "session-device-b": "acct-1" };

const startAccountService = async () => {
  const log: StoredMutation[] = [];
  const keys: ApiKeyRecord[] = [];
  const createdLabels: string[] = [];
  const sockets = new Set<WebSocket>();
  const state = { failSync: null as number | null, pushes: 0, sound: null as StoredSound | null, holdSoundBytes: false };
  const soundCalls: string[] = [];

  const send = (response: ServerResponse, status: number, body?: unknown) => {
    response.writeHead(status, {
      "access-control-allow-origin": "*",
      "access-control-expose-headers": SOUND_HEADERS.join(", "),
      ...(body === undefined ? {} : { "content-type": "application/json" }),
    });
    response.end(body === undefined ? undefined : JSON.stringify(body));
  };
  const readBytes = async (request: IncomingMessage): Promise<Buffer> => {
    const chunks: Buffer[] = [];
    for await (const chunk of request) chunks.push(chunk as Buffer);
    return Buffer.concat(chunks);
  };
  const readBody = async (request: IncomingMessage): Promise<any> => {
    const bytes = await readBytes(request);
    return bytes.length === 0 ? null : JSON.parse(bytes.toString("utf8"));
  };
  // the one profile sound slot: HEAD answers its headers, GET its bytes, PUT replaces it, DELETE empties it
  const soundSlot = async (request: IncomingMessage, response: ServerResponse) => {
    soundCalls.push(request.method ?? "");
    const header = (name: string) => String(request.headers[name] ?? "");
    if (request.method === "PUT") {
      const bytes = await readBytes(request);
      const sha256 = createHash("sha256").update(bytes).digest("hex");
      const version = (state.sound?.version ?? 0) + 1;
      state.sound = {
        id: header("x-sound-id"),
        sha256,
        version,
        name: header("x-sound-name"),
        durationMs: header("x-sound-duration-ms"),
        mimeType: header("content-type"),
        bytes,
      };
      return send(response, 200, { version, sha256, sizeBytes: bytes.length });
    }
    if (request.method === "DELETE") {
      state.sound = null;
      return send(response, 204);
    }
    const sound = state.sound;
    if (!sound || (request.method === "GET" && state.holdSoundBytes)) return send(response, 404, { message: "no sound" });
    response.writeHead(200, {
      "access-control-allow-origin": "*",
      "access-control-expose-headers": SOUND_HEADERS.join(", "),
      "content-type": sound.mimeType,
      "content-length": String(sound.bytes.length),
      "x-sound-id": sound.id,
      "x-sound-sha256": sound.sha256,
      "x-sound-version": String(sound.version),
      "x-sound-name": sound.name,
      "x-sound-duration-ms": sound.durationMs,
    });
    response.end(request.method === "HEAD" ? undefined : sound.bytes);
  };
  const accountOf = (request: IncomingMessage) => TOKENS[(request.headers.authorization ?? "").replace(/^Bearer /i, "")] ?? null;

  const server = createServer((request, response) => {
    void (async () => {
      const path = new URL(request.url ?? "/", "http://stand-in").pathname;
      // the page is served from another loopback port: answer the browser's preflight
      if (request.method === "OPTIONS") {
        response.writeHead(204, {
          "access-control-allow-origin": "*",
          "access-control-allow-headers": "authorization, content-type, x-sound-id, x-sound-name, x-sound-duration-ms, x-sound-expected-version",
          "access-control-allow-methods": "GET, HEAD, POST, PUT, DELETE",
        });
        return response.end();
      }
      const account = accountOf(request);
      if (path === "/v1/auth/logout") return send(response, 204);
      if (!account) return send(response, 401, { message: "Sign in again." });
      if (path === "/v1/profile/sound") return soundSlot(request, response);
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
    soundCalls,
    // The shared page is still open here (its hooks run after this file's): close every connection it holds,
    // sockets not yet authenticated and requests in flight too, or the server's close waits on them.
    close: async () => {
      for (const socket of hints.clients) socket.terminate();
      hints.close();
      const closed = new Promise<void>((done) => server.close(() => done()));
      server.closeAllConnections();
      await closed;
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

/** The account's server settings as a device before these two left them: the given server's, with `changes`. */
const seedServerSettings = async (workspace: RealWorkspace, changes: Record<string, unknown>) => {
  const { settings } = (await workspace.call("server.getConfig", {})) as { settings: ServerSettings };
  const earlier = "earlier-device" as SyncDeviceId;
  const { mutations } = createSyncMutations({
    previous: {},
    next: { ...(encodePortableServerSettings(settings) as Record<string, unknown>), ...changes },
    document: { kind: "server-settings", id: "global" },
    deviceId: earlier,
    clock: { wallTimeMs: 0, logical: 0, nodeId: earlier },
    now: Date.now(),
  });
  service.log.push(...(mutations as unknown as StoredMutation[]));
};

const settingsFileOf = async (server: RealServer): Promise<Record<string, unknown>> =>
  JSON.parse(await readFile(join(server.stateDir, "settings.json"), "utf8").catch(() => "{}"));

test("a theme and a portable server setting chosen on one device reach the other", async () => {
  const a = playground.page;
  const b = await playground.isolate();
  // Both devices are new to an account that already holds server settings: each adopts them as its session
  // starts, and the write into its settings.json shows that its session has seen its server's own settings (a
  // change made before that would be taken for the device's old value and give way to the account's).
  await seedServerSettings(deviceB(), { enableProviderUpdateChecks: false });
  await openDevice(a, deviceA().server, "session-device-a", "/settings/sync");
  await openDevice(b, deviceB().server, "session-device-b", "/settings/sync");
  await statusBadge(a).filter({ hasText: "Healthy" }).waitFor({ timeout: 60_000 });
  await statusBadge(b).filter({ hasText: "Healthy" }).waitFor({ timeout: 60_000 });
  // both devices published themselves to the account's machine directory
  // (at least: the account service outlives a check, so a device of an earlier check may still be listed)
  await expect.poll(() => b.getByTestId("sync-machine").count(), { timeout: 30_000 }).toBeGreaterThanOrEqual(2);
  for (const device of [deviceA(), deviceB()])
    await expect.poll(async () => (await settingsFileOf(device.server))["enableProviderUpdateChecks"], { timeout: 30_000 }).toBe(false);

  expect(await themeOf(b)).not.toBe("grove");
  await chooseTheme(a, "grove");
  await expect.poll(() => themeOf(a)).toBe("grove");
  // B learns of it from the service's hint, well before its next timed reconcile
  await expect.poll(() => themeOf(b), { timeout: 20_000 }).toBe("grove");

  // a value A's server does not hold yet (new worktrees start from origin by default): a change A publishes
  const deviceIdA = await a.evaluate(() => localStorage.getItem("kavricode:account-sync:device-id"));
  await deviceA().call("server.updateSettings", { patch: { newWorktreesStartFromOrigin: false } });
  const published = () =>
    service.log.some(
      (mutation) => mutation["deviceId"] === deviceIdA && mutation["path"] === "/newWorktreesStartFromOrigin" && mutation["value"] === false,
    );
  await expect.poll(published, { timeout: 20_000 }).toBe(true);
  await expect.poll(async () => (await settingsFileOf(deviceB().server))["newWorktreesStartFromOrigin"], { timeout: 30_000 }).toBe(false);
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

/** The page's audio "playing" events and every object URL made for a blob, with the blob's size. */
function watchAudio(): void {
  const w = window as unknown as { played: string[]; blobUrls: { url: string; size: number }[] };
  w.played = [];
  w.blobUrls = [];
  const create = URL.createObjectURL.bind(URL);
  URL.createObjectURL = (object: Blob | MediaSource) => {
    const url = create(object);
    if (object instanceof Blob) w.blobUrls.push({ url, size: object.size });
    return url;
  };
  const watched = new WeakSet<HTMLMediaElement>();
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function (this: HTMLMediaElement) {
    if (!watched.has(this)) {
      watched.add(this);
      this.addEventListener("playing", () => w.played.push(this.currentSrc));
    }
    return play.call(this);
  };
}

const NOT_ARRIVED = "This sound has not reached this device yet. It arrives once you are signed in and connected.";

test("a finished chime's own clip saved on one device is listed on the other and plays there once its bytes arrive", async () => {
  const a = playground.page;
  const b = await playground.isolate();
  await b.addInitScript(watchAudio);
  await openDevice(a, deviceA().server, "session-device-a", "/settings/general");
  await openDevice(b, deviceB().server, "session-device-b", "/settings/general");
  const rowA = a.locator("#turn-completion-chime");
  const rowB = b.locator("#turn-completion-chime");
  await rowA.waitFor({ timeout: 60_000 });
  await rowB.waitFor({ timeout: 60_000 });
  // B is told of the clip before it can fetch its bytes
  service.state.holdSoundBytes = true;
  playground.expectConsoleErrors(/status of 404/);

  await rowA.scrollIntoViewIfNeeded();
  await rowA.getByRole("button", { name: "Upload your own" }).click();
  const dialog = a.getByTestId("custom-chime-dialog");
  await dialog.waitFor();
  const tune = renderSynthSpec(
    { durationMs: 1_500, notes: [523.25, 783.99].map((frequency, index) => ({ frequency, startMs: index * 500, durationMs: 700, gain: 0.6 })) },
    22_050,
  );
  await dialog.getByLabel("Audio file").setInputFiles({ name: "Tune.wav", mimeType: "audio/wav", buffer: Buffer.from(encodeWavMono(tune, 22_050)) });
  await expect.poll(() => dialog.getByRole("button", { name: "Save sound" }).isEnabled(), { timeout: 30_000 }).toBe(true);
  await dialog.getByRole("button", { name: "Save sound" }).click();
  await dialog.waitFor({ state: "hidden" });
  // saved while signed in: uploaded before the choice is stored, so the slot holds it already
  const uploaded = service.state.sound;
  expect(uploaded?.name).toBe("Tune.wav");
  expect(uploaded?.mimeType).toBe("audio/wav");
  expect(await rowA.getByText("Stays on this device until you sign in.").count()).toBe(0);

  const chosenB = rowB.getByRole("combobox", { name: "Finished chime sound" });
  await expect.poll(() => chosenB.textContent(), { timeout: 30_000 }).toContain("Tune.wav");
  await expect.poll(() => service.soundCalls.includes("GET"), { timeout: 20_000 }).toBe(true);
  await rowB.scrollIntoViewIfNeeded();
  await rowB.getByRole("button", { name: "Play the finished chime" }).click();
  await rowB.getByRole("alert").filter({ hasText: NOT_ARRIVED }).waitFor();
  await shot(b, "chime-not-arrived");

  // the bytes become available; focus wakes B's sync at once rather than after its retry wait
  service.state.holdSoundBytes = false;
  await b.evaluate(() => window.dispatchEvent(new Event("focus")));
  // the clip's object URLs on B (one per read of the stored clip, shared by the whole page), and the ones that
  // played: once one exists, the row's Play button holds the clip as well
  const clip = () =>
    b.evaluate((size) => {
      const w = window as unknown as { blobUrls: { url: string; size: number }[]; played: string[] };
      const urls = w.blobUrls.filter((entry) => entry.size === size).map((entry) => entry.url);
      return { made: urls.length, played: w.played.filter((url) => urls.includes(url)).length };
    }, uploaded!.bytes.length);
  await expect.poll(async () => (await clip()).made, { timeout: 20_000 }).toBeGreaterThan(0);
  await rowB.getByRole("button", { name: "Play the finished chime" }).click();
  // the clip is decoded before it starts: on a busy machine that takes a moment
  await expect.poll(async () => (await clip()).played, { timeout: 10_000 }).toBe(1);
  expect(await rowB.getByRole("alert").count()).toBe(0);
  await shot(b, "chime-arrived");

  // the slot emptied elsewhere: the device holding the clip finds no hash on its next look and puts it back
  const puts = service.soundCalls.filter((call) => call === "PUT").length;
  service.state.sound = null;
  await a.evaluate(() => window.dispatchEvent(new Event("focus")));
  await expect.poll(() => service.state.sound?.sha256, { timeout: 20_000 }).toBe(uploaded!.sha256);
  expect(service.soundCalls.filter((call) => call === "PUT").length).toBe(puts + 1);
  // two pages of the full interface opening and settling on a loaded machine
}, 120_000);
