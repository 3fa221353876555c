// Claude Code's own settings.json through a real server: the snapshot of a machine without the file, a
// patch written exactly, and a paired device that may save other settings but not what Claude runs.
import { readFile, stat } from "node:fs/promises";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { cleanupKavri, makeStateDir, offlineRegistries, startKavri, type KavriServer } from "./harness.ts";
import { createPairingLink, exchangeCredential, issueTicket, ticketSocketUrl } from "./http.ts";
import { closeAllSockets, openSocket, type FrameReader } from "./socket.ts";

type Exit =
  | { _tag: "Success"; value: Record<string, unknown> }
  | { _tag: "Failure"; cause: Array<{ error?: { message?: string; code?: string }; defect?: string }> };

let server: KavriServer;
let owner: FrameReader;
let paired: FrameReader;
let claudeDir: string;
let serial = 0;

const request = async (socket: FrameReader, tag: string, payload: unknown): Promise<Exit> => {
  const id = `claude-${++serial}`;
  socket.send({ _tag: "Request", id, tag, payload });
  for (;;) {
    const frame = await socket.nextJson(30_000);
    if (frame["_tag"] === "Exit" && frame["requestId"] === id) return frame["exit"] as Exit;
  }
};

const success = (exit: Exit): Record<string, unknown> => {
  if (exit._tag !== "Success") throw new Error(JSON.stringify(exit));
  return exit.value;
};
const refusal = (exit: Exit): string | undefined =>
  exit._tag === "Failure" ? (exit.cause[0]?.error?.message ?? exit.cause[0]?.defect) : undefined;

beforeAll(async () => {
  claudeDir = join(await makeStateDir(), "claude");
  server = await startKavri({ env: { CLAUDE_CONFIG_DIR: claudeDir } });
  owner = await openSocket(ticketSocketUrl(server, await issueTicket(server, server.ownerToken)));
  const link = await createPairingLink(server, { scopes: ["orchestration:read", "orchestration:operate"] });
  const session = (await exchangeCredential(server, link.credential)).accessToken;
  paired = await openSocket(ticketSocketUrl(server, await issueTicket(server, session)));
}, 60_000);

afterAll(async () => {
  await closeAllSockets();
  await cleanupKavri();
});

describe("Claude Code settings", () => {
  it("reads a machine without settings.json with the built-in schema", async () => {
    const snapshot = success(await request(owner, "claudeCode.getSettings", {}));
    expect(snapshot["path"]).toBe(join(claudeDir, "settings.json"));
    expect(snapshot["exists"]).toBe(false);
    expect(snapshot["settings"]).toEqual({});
    expect(snapshot["unknownKeys"]).toEqual([]);
    const excluded = snapshot["excludedKeys"] as string[];
    expect([excluded.length, excluded[0], excluded[25]]).toEqual([26, "theme", "$schema"]);
    expect(snapshot["schemaSource"]).toEqual({
      origin: "bundled",
      fetchedAt: null,
      url: offlineRegistries["KAVRICODE_CLAUDE_SETTINGS_SCHEMA_URL"],
    });
    await expect(stat(join(server.stateDir, "claude-settings-schema.json"))).rejects.toThrow();
  });

  it("writes a patch exactly and refuses a document the schema rejects", async () => {
    const saved = success(await request(owner, "claudeCode.updateSettings", { patch: { model: "opus" } }));
    expect(await readFile(join(claudeDir, "settings.json"), "utf8")).toBe('{\n  "model": "opus"\n}\n');
    expect(saved["exists"]).toBe(true);
    expect(saved["sync"]).toEqual({ status: "skipped", detail: "QLIX is not linked on this machine" });
    const bad = await request(owner, "claudeCode.updateSettings", { patch: { cleanupPeriodDays: "soon" } });
    expect(refusal(bad)).toBe("invalid settings: cleanupPeriodDays: expected integer, got string");
    expect(await readFile(join(claudeDir, "settings.json"), "utf8")).toBe('{\n  "model": "opus"\n}\n');
  });

  it("lets a paired device save settings but not what Claude Code runs", async () => {
    const hooks = await request(paired, "claudeCode.updateSettings", { patch: { hooks: { Stop: [] } } });
    expect(refusal(hooks)).toBe("Only the owner can change hooks in Claude Code's settings.");
    expect(await readFile(join(claudeDir, "settings.json"), "utf8")).toBe('{\n  "model": "opus"\n}\n');
    success(await request(paired, "claudeCode.updateSettings", { replace: { model: "sonnet" } }));
    expect(JSON.parse(await readFile(join(claudeDir, "settings.json"), "utf8"))).toEqual({ model: "sonnet" });
  });
});
