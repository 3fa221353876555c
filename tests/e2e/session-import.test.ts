// A Claude Code conversation held before, on disk, becomes a thread that goes on with it: the real `claude` CLI,
// run offline against the loopback Messages API stand-in, writes its transcript under the home's .claude folder;
// `kavri serve` imports it with providerSessions.importStored, and the thread's next turn resumes that very
// session, so the model's request carries the earlier conversation.
import { execFile } from "node:child_process";
import { readFile } from "node:fs/promises";
import { promisify } from "node:util";
import { afterAll, describe, expect, it } from "vitest";

import { TURN_TIMEOUT_MS, answerText, createProject, gitRepository, sendTurn, threadDetail, waitForThread } from "./agentTurns.ts";
import { agentBinDir, claudeEnvironment, startMessagesApi, stopMessagesApis } from "./claudeServer.ts";
import { cleanupKavri, makeStateDir, startKavri } from "./harness.ts";
import { issueTicket, ticketSocketUrl } from "./http.ts";
import { closeAllSockets, openSocket, type FrameReader } from "./socket.ts";

type Exit =
  | { _tag: "Success"; value: Record<string, unknown> }
  | { _tag: "Failure"; cause: Array<{ error?: { message?: string; code?: string; details?: unknown } }> };

// The stand-in answers a conversation naming "kavri-subagent-job" with plain text, in this turn and the next.
const FIRST_PROMPT = "Remember the word kavri-pineapple for kavri-subagent-job.";

let serial = 0;
const request = async (socket: FrameReader, tag: string, payload: unknown): Promise<Exit> => {
  const id = `import-${++serial}`;
  socket.send({ _tag: "Request", id, tag, payload });
  for (;;) {
    const frame = await socket.nextJson(30_000);
    if (frame["_tag"] === "Exit" && frame["requestId"] === id) return frame["exit"] as Exit;
  }
};

afterAll(async () => {
  await closeAllSockets();
  stopMessagesApis();
  await cleanupKavri();
});

describe("importing a stored Claude Code session", () => {
  it(
    "makes a thread of the CLI's transcript whose next turn resumes the same session",
    async () => {
      const dir = await makeStateDir();
      const api = await startMessagesApi(dir);
      const env = await claudeEnvironment(dir, api);
      const repo = await gitRepository();
      const { stdout } = await promisify(execFile)(
        `${agentBinDir}/claude`,
        ["-p", FIRST_PROMPT, "--output-format", "json", "--model", "claude-sonnet-4-5"],
        { cwd: repo, env: { ...process.env, ...env }, timeout: TURN_TIMEOUT_MS },
      );
      const sessionId = (JSON.parse(stdout) as { session_id: string }).session_id;
      expect(sessionId).toMatch(/^[0-9a-f-]{36}$/);

      const server = await startKavri({ env });
      const projectId = await createProject(server, repo, "Imported");
      const owner = await openSocket(ticketSocketUrl(server, await issueTicket(server, server.ownerToken)));
      const params = { providerInstanceId: "claudeAgent", providerSessionId: sessionId, projectId, model: "claude-sonnet-4-5" };
      const imported = await request(owner, "providerSessions.importStored", params);
      if (imported._tag !== "Success") throw new Error(JSON.stringify(imported));
      expect(imported.value["alreadyImported"]).toBe(false);
      expect(imported.value["continuationAvailable"]).toBe(true);
      const threadId = imported.value["threadId"] as string;
      const count = imported.value["importedMessageCount"] as number;
      expect(count).toBeGreaterThanOrEqual(2);

      const history = await threadDetail(server, threadId);
      expect(history.messages[0]).toMatchObject({ role: "user", text: FIRST_PROMPT });
      expect(answerText(history)).toContain("Survey complete: three files checked.");

      const again = await request(owner, "providerSessions.importStored", params);
      expect(again).toEqual({
        _tag: "Success",
        value: { alreadyImported: true, continuationAvailable: true, importedMessageCount: count, threadId },
      });
      const codex = await request(owner, "providerSessions.importStored", { ...params, providerInstanceId: "codex" });
      expect(codex._tag === "Failure" && codex.cause[0]?.error?.message).toBe(
        "Could not import provider session: only Claude Code sessions can be imported; Codex keeps its own history and resumes it when a thread continues",
      );

      await sendTurn(server, threadId, "What was the word?", "full-access");
      await waitForThread(
        server,
        threadId,
        "the continued turn to finish",
        (detail) => detail.session?.status === "ready" && detail.messages.length > count + 1,
      );
      // the resumed session sent the model the earlier conversation with the new question
      const requests = (await readFile(api.requestsFile, "utf8"))
        .trim()
        .split("\n")
        .map((line) => JSON.parse(line) as { url: string; body?: { messages?: Array<{ role: string; content: unknown }> } });
      const asked = requests.filter(
        (r) => r.url.startsWith("/v1/messages") && JSON.stringify(r.body?.messages ?? []).includes("What was the word?"),
      );
      expect(asked.length).toBeGreaterThan(0);
      expect(JSON.stringify(asked[0]!.body?.messages)).toContain("kavri-pineapple");
    },
    3 * TURN_TIMEOUT_MS,
  );
});
