// The account-pool and Claude Code methods of a real server whose home has no account-switching tool state:
// parameters are checked before anything runs, the browser sign-in runs from its begin through the callback
// page (the maker's token endpoint is a stand-in here) to its poll, and an unlinked pool answers its
// unavailable snapshots (the Codex pool's too) and refuses to add accounts (claude-settings.test.ts runs the
// Claude Code methods).
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { cleanupKavri, makeStateDir, startKavri, type KavriServer } from "./harness.ts";
import { issueTicket, ticketSocketUrl } from "./http.ts";
import { closeAllSockets, openSocket, type FrameReader } from "./socket.ts";

type Exit =
  | { _tag: "Success"; value: unknown }
  | { _tag: "Failure"; cause: Array<{ error?: { message?: string }; defect?: string }> };

let server: KavriServer;
let socket: FrameReader;
let serial = 0;
let signInService: Server;
const tokenRequests: Array<{ contentType: string | undefined; body: string }> = [];

const request = async (tag: string, payload: unknown): Promise<Exit> => {
  const id = `pool-${++serial}`;
  socket.send({ _tag: "Request", id, tag, payload });
  for (;;) {
    const frame = await socket.nextJson(30_000);
    if (frame["_tag"] === "Exit" && frame["requestId"] === id) return frame["exit"] as Exit;
  }
};

const refusal = (exit: Exit): string | undefined =>
  exit._tag === "Failure" ? (exit.cause[0]?.error?.message ?? exit.cause[0]?.defect) : undefined;

beforeAll(async () => {
  // The maker's token endpoint: every code is good for one token.
  signInService = createServer((req, res) => {
    let body = "";
    req.on("data", (chunk: Buffer) => (body += chunk.toString()));
    req.on("end", () => {
      tokenRequests.push({ contentType: req.headers["content-type"], body });
      const known = req.method === "POST" && req.url === "/api/v1/login/oauth/token";
      res.writeHead(known ? 200 : 404, { "Content-Type": "application/json" });
      res.end(known ? JSON.stringify({ access_token: "vorn-token" }) : "{}");
    });
  });
  await new Promise<void>((listening) => signInService.listen(0, "127.0.0.1", listening));
  const servicePort = (signInService.address() as AddressInfo).port;
  server = await startKavri({
    env: { HOME: await makeStateDir(), KAVRICODE_VORN_SIGN_IN_URL: `http://127.0.0.1:${servicePort}` },
  });
  socket = await openSocket(ticketSocketUrl(server, await issueTicket(server, server.ownerToken)));
}, 60_000);

afterAll(async () => {
  await closeAllSockets();
  await cleanupKavri();
  await new Promise((closed) => signInService?.close(closed));
});

describe("account-pool and Claude Code methods", () => {
  it("refuses parameters it cannot use with the rule's message", async () => {
    const cases: Array<[string, unknown, string]> = [
      ["qlix.link", { token: "   " }, "pass token or oauthAccessToken"],
      ["qlix.setPresencePrefs", { enabled: "yes" }, "enabled must be a boolean"],
      ["qlix.setCodexAutoswitch", {}, "enabled must be a boolean"],
      ["qlix.pollOAuth", {}, "state is required"],
      ["qlix.renameAccount", { accountId: "a1", label: " " }, "label is required"],
      ["claudeCode.updateSettings", { patch: [1] }, "pass patch or replace"],
    ];
    for (const [method, params, message] of cases) expect(refusal(await request(method, params)), method).toBe(message);
  });

  it("signs in at the maker's service through its own callback page", async () => {
    // bound to 127.0.0.1, so the sign-in is allowed
    const begun = await request("qlix.beginOAuth", {});
    expect(begun._tag, JSON.stringify(begun)).toBe("Success");
    const { url, state, redirectUri } = (begun as { value: { url: string; state: string; redirectUri: string } }).value;
    expect(redirectUri).toBe(`http://127.0.0.1:${server.port}/qlix/oauth/callback`);
    expect(new URL(url).searchParams.get("redirect_uri")).toBe(redirectUri);
    expect(await request("qlix.pollOAuth", { state })).toEqual({ _tag: "Success", value: { status: "pending" } });

    const notStarted = await fetch(`${redirectUri}?state=never&code=c`);
    expect(await notStarted.text()).toContain(
      "This sign-in was not started by KavriCode, or it expired. Start it again from KavriCode.",
    );
    expect(tokenRequests).toEqual([]);

    const page = await fetch(`${redirectUri}?state=${encodeURIComponent(state)}&code=the-code`);
    expect(page.status).toBe(200);
    expect(page.headers.get("content-type")).toBe("text/html; charset=utf-8");
    const signedIn = "Signed in. You can close this tab and return to KavriCode.";
    expect(await page.text()).toContain(signedIn);
    // A reload shows the same page and leaves the token for the poll.
    expect(await (await fetch(`${redirectUri}?state=${encodeURIComponent(state)}&code=the-code`)).text()).toContain(signedIn);
    expect(tokenRequests).toHaveLength(1);
    expect(tokenRequests[0]?.contentType).toBe("application/x-www-form-urlencoded");
    expect(tokenRequests[0]?.body).toMatch(/^grant_type=authorization_code&client_id=kavricode&code=the-code&redirect_uri=/);
    expect(await request("qlix.pollOAuth", { state })).toEqual({
      _tag: "Success",
      value: { accessToken: "vorn-token", status: "ready" },
    });
    expect(await request("qlix.pollOAuth", { state })).toEqual({ _tag: "Success", value: { status: "unknown" } });
  });

  it("answers an unlinked pool with unavailable snapshots and refuses its token, new accounts and plain-http links", async () => {
    const unavailable = { reason: "state-missing", status: "unavailable", version: 1 };
    for (const method of ["qlix.getUsage", "qlix.getActive", "qlix.getHistory", "qlix.getThreadAccounts", "qlix.getCodexPool"])
      expect(await request(method, {}), method).toEqual({ _tag: "Success", value: unavailable });
    expect(await request("qlix.getUsageToken", {})).toEqual({
      _tag: "Failure",
      cause: [
        {
          _tag: "Fail",
          error: { _tag: "QlixUsageError", operation: "fetch-usage-token", detail: "state-missing", message: "state-missing" },
        },
      ],
    });
    expect(refusal(await request("qlix.link", { token: "master", server: "http://pool.example" }))).toBe(
      "the pool server must use https",
    );
    for (const method of ["qlix.beginAccountLogin", "qlix.snapshotLocalAccount"])
      expect(refusal(await request(method, {})), method).toBe("state-missing");
    expect(refusal(await request("qlix.link", { token: "__import__" }))).toBe(
      "no ~/.qlix/state.json with a token to import",
    );
    const link = await request("qlix.getLink", {});
    expect(link).toEqual({
      _tag: "Success",
      value: { cliStateAvailable: false, linked: false, server: "http://127.0.0.1:9" },
    });
  });

  it("refuses the Codex sign-in of an unlinked machine and answers a poll of an unknown one", async () => {
    expect(await request("qlix.beginCodexLogin", { label: "Work" })).toEqual({
      _tag: "Failure",
      cause: [
        {
          _tag: "Fail",
          error: {
            _tag: "QlixUsageError",
            operation: "fetch-usage",
            detail: "QLIX is not linked on this machine",
            message: "QLIX is not linked on this machine",
          },
        },
      ],
    });
    expect(await request("qlix.pollCodexLogin", { loginId: "not-begun" })).toEqual({
      _tag: "Success",
      value: { status: "failed", error: "this sign-in is no longer running" },
    });
  });

  it("answers the status line's state for an unlinked machine that never installed it", async () => {
    const exit = await request("qlix.getStatusline", {});
    expect(exit).toMatchObject({
      _tag: "Success",
      value: { customized: false, installed: false, linked: false, replacesOther: false, wired: false },
    });
  });

  it("answers the Claude model catalog", async () => {
    const exit = await request("claudeCode.getModelCatalog", {});
    expect(exit._tag, JSON.stringify(exit)).toBe("Success");
    const report = (exit as { value: Record<string, unknown> }).value;
    expect(report).toHaveProperty("source");
    expect(Array.isArray(report["models"])).toBe(true);
  });
});
