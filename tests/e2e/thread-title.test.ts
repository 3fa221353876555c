// A new thread named by the model: `kavri serve` with the real `claude` from node_modules/.bin, pointed at the
// loopback Messages API stand-in, runs the thread's first turn; the stand-in answers the one-shot title run by
// calling its answer tool with a quoted title ending in a period, and the thread's title becomes the cleaned one.
import { randomUUID } from "node:crypto";
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";

import { startClaudeServer, stopMessagesApis } from "./claudeServer.ts";
import { projectCreate, threadCreate } from "./commands.ts";
import { cleanupKavri, makeStateDir, waitFor, type KavriServer } from "./harness.ts";
import { call, issueTicket, ticketSocketUrl } from "./http.ts";
import { closeAllSockets, openSocket } from "./socket.ts";


afterAll(async () => {
  await closeAllSockets();
  stopMessagesApis();
  await cleanupKavri();
});

const send = async (server: KavriServer, command: Record<string, unknown>): Promise<void> => {
  const socket = await openSocket(ticketSocketUrl(server, await issueTicket(server, server.ownerToken)));
  try {
    const answer = JSON.parse(
      await socket.exchange({ _tag: "Request", id: randomUUID(), tag: "orchestration.dispatchCommand", payload: command }),
    ) as { exit?: { _tag: string } };
    expect(answer.exit?._tag, JSON.stringify(answer)).toBe("Success");
  } finally {
    await socket.close();
  }
};

const threadTitle = async (server: KavriServer, threadId: string): Promise<string> => {
  const answer = await call(server, "GET", `/api/orchestration/threads/${threadId}`, { token: server.ownerToken });
  expect(answer.status, answer.text).toBe(200);
  return (JSON.parse(answer.text) as { thread: { title: string } }).thread.title;
};

describe("thread titles written by the model", () => {
  it(
    "names a thread that still has its seed title after its first turn",
    async () => {
      const server = await startClaudeServer();
      const project = projectCreate(await makeStateDir(), "Titles");
      await send(server, project.command);
      const thread = threadCreate(project.projectId, "New thread");
      await send(server, { ...thread.command, modelSelection: { instanceId: "claudeAgent", model: "claude-sonnet-4-5" } });
      await send(server, {
        type: "thread.turn.start",
        commandId: randomUUID(),
        threadId: thread.threadId,
        message: { messageId: randomUUID(), role: "user", text: "The login form rejects valid passwords.", attachments: [] },
        titleSeed: "New thread",
        runtimeMode: "full-access",
        interactionMode: "default",
        createdAt: new Date().toISOString(),
      });
      let last = "";
      try {
        await waitFor(
          "the generated title",
          async () => {
            last = await threadTitle(server, thread.threadId);
            return last === "Fix login" ? last : undefined;
          },
          120_000,
        );
      } catch (error) {
        throw new Error(`${String(error)}\ntitle: ${last}\nserver output:\n${server.output()}`);
      }
      // The title run leaves no stored session behind: the CLI's list of sessions to resume, and the list of
      // sessions to import, would fill with the program's own title prompts.
      const projects = join(dirname(server.messagesApi.requestsFile), "home", ".claude", "projects");
      const transcripts = readdirSync(projects, { recursive: true, encoding: "utf8" }).filter((file) => file.endsWith(".jsonl"));
      expect(transcripts.length, "the turn's own session").toBeGreaterThan(0);
      const titleRuns = transcripts.filter((file) => readFileSync(join(projects, file), "utf8").includes("Write a short title"));
      expect(titleRuns, "stored sessions of the title run").toEqual([]);
    },
    180_000,
  );
});
