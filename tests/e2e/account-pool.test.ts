// The account-pool and Claude Code methods of a real server whose home has no account-switching tool state:
// parameters are checked before anything runs, the sign-in passes the server's own loopback check, an
// unlinked pool answers its unavailable snapshots (the Codex pool's too), and the operations not built yet answer that this server
// does not run them (claude-settings.test.ts runs the Claude Code ones).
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
  server = await startKavri({ env: { HOME: await makeStateDir() } });
  socket = await openSocket(ticketSocketUrl(server, await issueTicket(server, server.ownerToken)));
}, 60_000);

afterAll(async () => {
  await closeAllSockets();
  await cleanupKavri();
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

  it("runs past the checks to operations this server does not provide yet", async () => {
    // bound to 127.0.0.1, so the sign-in is allowed
    for (const [method, params] of [
      ["qlix.beginOAuth", {}],
      ["qlix.beginAccountLogin", {}],
    ] as const)
      expect(refusal(await request(method, params)), method).toBe(`${method} is not available on this server yet`);
  });

  it("answers an unlinked pool with unavailable snapshots and refuses its token and plain-http links", async () => {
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
