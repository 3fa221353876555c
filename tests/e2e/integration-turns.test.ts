// An outside program driving real Claude turns through the integration methods and following them on
// `integration.subscribe`: a supervised thread whose approvals and questions it answers, whose secrets reach it
// masked, and a client that reconnects mid-turn and sees what a client that never left saw.
import { writeFile } from "node:fs/promises";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { createThread } from "./agentTurns.ts";
import { startClaudeServer, stopMessagesApis, type ClaudeServer } from "./claudeServer.ts";
import { cleanupKavri, makeStateDir } from "./harness.ts";
import { closeAllSockets, openSocket, type FrameReader } from "./socket.ts";

let server: ClaudeServer;
let owner: FrameReader;
let nextId = 1;

beforeAll(async () => {
  server = await startClaudeServer();
  owner = await openSocket(`${server.wsBase}/ws?protocol=1&token=${encodeURIComponent(server.ownerToken)}`);
});
afterAll(async () => {
  await closeAllSockets();
  stopMessagesApis();
  await cleanupKavri();
});

type Item = Record<string, any>;
type Answer = { value: any; error: { code: string; message: string; details?: unknown } | undefined };

const call = async (method: string, params: unknown): Promise<Answer> => {
  const id = nextId++;
  const frame = JSON.parse(await owner.exchange({ t: "call", id, method, params })) as Answer;
  return { value: frame.value, error: frame.error };
};

/** An `integration.subscribe` call on a socket of its own, read item by item. */
const subscribe = async (params: unknown) => {
  const on = await openSocket(`${server.wsBase}/ws?protocol=1&token=${encodeURIComponent(server.ownerToken)}`);
  const id = nextId++;
  on.send({ t: "call", id, method: "integration.subscribe", params });
  const next = async (): Promise<Item> => {
    const frame = JSON.parse(await on.next(60_000)) as { t: string; value?: Item };
    if (frame.t !== "item") throw new Error(`stream frame ${JSON.stringify(frame)}`);
    return frame.value!;
  };
  /** Items up to and including the first for which `done` holds. */
  const until = async (done: (item: Item) => boolean): Promise<Item[]> => {
    const items: Item[] = [];
    for (;;) {
      const item = await next();
      items.push(item);
      if (done(item)) return items;
    }
  };
  return { next, until, close: () => on.close() };
};

/** A prompt the Messages API stand-in plays: the CLI's tools called in turn, then `say` streamed in pieces. */
const steps = (script: { steps?: Array<{ tool: string; input: unknown }>; say: string; pieces?: number; delayMs?: number }) =>
  `kavri-steps ${JSON.stringify(script)}`;

const TOKEN = "ghp_16C7e42F292c6912E7710c838347Ae178B4a";
const OPENAI_KEY = "sk-proj-AbCdEfGhIjKlMnOpQrStUv1234";
const PASSWORD = "Sup3rSecretPw9";

describe("an outside program driving a supervised Claude thread", () => {
  it("answers its approval and question, sees every secret masked, and a client back mid-turn sees what one that stayed saw", async () => {
    const root = await makeStateDir();
    const { value: ensured } = await call("integration.ensureProject", { path: root });
    const projectId = ensured.project.projectId as string;
    const threadId = await createThread(server, projectId, "claudeAgent", ensured.project.defaultModel, "approval-required");
    const stayed = await subscribe({ deltas: true });
    const leaving = await subscribe({ deltas: true });
    expect((await stayed.next()).type).toBe("ready");
    expect((await leaving.next()).type).toBe("ready");

    const prompt = steps({
      steps: [
        { tool: "Bash", input: { command: `curl -H "Authorization: Bearer ${TOKEN}" https://api.example.com/x`, description: `Call with ${OPENAI_KEY}` } },
        {
          tool: "AskUserQuestion",
          input: { questions: [{ question: `Keep the password ${PASSWORD}?`, header: "Password", options: [{ label: "Yes", description: "" }, { label: "No", description: "" }] }] },
        },
      ],
      say: `Done. The token ${TOKEN} and ${OPENAI_KEY} are set, and the password is ${PASSWORD} now.`,
      pieces: 24,
      delayMs: 30,
    });
    expect((await call("integration.sendMessage", { threadId, text: prompt, clientMessageId: "m1" })).value).toEqual({ messageId: "api:m1", steered: false });

    // The leaving client goes away once the approval is asked, before the rest of that event's items, and comes
    // back after the last cursor it saw, naming how many items of that event it holds.
    const before = await leaving.until((item) => item.type === "approval.requested");
    const approval = before.at(-1)!;
    await leaving.close();
    expect(approval).toMatchObject({ kind: "command", toolName: "Bash", detail: 'curl -H "Authorization: ***" https://api.example.com/x' });
    expect(approval.summary).toBe(`Bash: ${approval.detail}`);
    const pending = await call("integration.getThread", { threadId });
    expect(pending.value.thread.status).toBe("waiting-approval");
    const { at: _at, cursor: _cursor, projectId: _project, threadId: _thread, type: _type, ...request } = approval;
    expect(pending.value.pending).toEqual([{ ...request, type: "approval" }]);
    expect(await call("integration.settleThread", { threadId })).toMatchObject({ error: { code: "rejected", details: { code: "thread_busy" } } });

    const held = before.filter((item) => item.cursor === approval.cursor).length;
    const back = await subscribe({ deltas: true, after: approval.cursor, afterItems: held });
    expect(await back.next()).toMatchObject({ type: "ready", cursor: approval.cursor });
    expect((await call("integration.respondApproval", { threadId, requestId: approval.requestId, decision: " accept " })).value).toEqual({});

    const toQuestion = await stayed.until((item) => item.type === "input.requested");
    const question = toQuestion.at(-1)!;
    expect(question.summary).toBe("Keep the password ***?");
    expect(question.questions.map((q: Item) => q.question)).toEqual(["Keep the password ***?"]);
    // the same answer again is recognised; another decision on the answered approval finds no open request
    expect((await call("integration.respondApproval", { threadId, requestId: approval.requestId, decision: "accept" })).value).toEqual({});
    expect(await call("integration.respondApproval", { threadId, requestId: approval.requestId, decision: "decline" })).toMatchObject({
      error: { code: "not_found", details: { code: "not_found" } },
    });
    expect(await call("integration.answerQuestion", { threadId, requestId: question.requestId, answers: { nope: "Yes" } })).toMatchObject({
      error: { code: "invalid_params", message: "answers names an unknown question: nope" },
    });
    // The question is named by the id the stream showed, masked as its text is.
    const [asked] = question.questions as Item[];
    expect(asked!.id).toBe("Keep the password ***?");
    expect((await call("integration.answerQuestion", { threadId, requestId: question.requestId, answers: { [asked!.id]: "Yes" } })).value).toEqual({});

    const stayedItems = [...toQuestion, ...(await stayed.until((item) => item.type === "turn.completed"))];
    const backItems = await back.until((item) => item.type === "turn.completed");
    const all = [...before, ...stayedItems];

    // The reconnected client's items are exactly those the one that never left got after the approval.
    const approvalAt = stayedItems.findIndex((item) => item.type === "approval.requested");
    expect(stayedItems[approvalAt]).toEqual(approval);
    expect(stayedItems[approvalAt + 1]?.cursor).toBe(approval.cursor);
    expect(backItems).toEqual(stayedItems.slice(approvalAt + 1));

    // No text of the agent's that a client got holds a secret, whole or in part; the deltas grow a word at a time.
    const texts = all
      .filter((item) => item.type !== "user.message")
      .flatMap((item) => [item.text, item.detail, item.summary, ...(item.questions ?? []).flatMap((q: Item) => [q.id, q.question])])
      .filter((text): text is string => typeof text === "string");
    expect(texts.length).toBeGreaterThan(20);
    const sent = texts.join("\n");
    for (const secret of [TOKEN.slice(4, 14), OPENAI_KEY.slice(8, 16), PASSWORD.slice(0, 8)]) expect(sent).not.toContain(secret);
    const deltas = all.filter((item) => item.type === "message.delta" && item.text.startsWith("Done."));
    expect(deltas.length).toBeGreaterThan(3);
    for (const delta of deltas) expect(delta.text).toMatch(/\s$/u);
    const final = all.filter((item) => item.type === "message.completed").at(-1)!;
    expect(final.text).toBe("Done. The token ghp_*** and sk-*** are set, and the password is *** now.");
    expect(all.find((item) => item.type === "activity" && item.kind === "command")?.text).toBe(`Ran a command: ${approval.detail}`);
    expect(stayedItems.at(-1)).toMatchObject({ outcome: "completed", totals: { turns: 1 } });

    await stayed.close();
    await back.close();
    expect((await call("integration.settleThread", { threadId })).value).toEqual({ settled: true });
    expect((await call("integration.closeThread", { threadId })).value).toEqual({});
    const listed = await call("integration.listThreads", { projectId });
    expect(listed.value.threads).toMatchObject([{ threadId, archived: true, settled: true, status: "idle" }]);
  }, 180_000);

  it("interrupts a turn mid-answer; a client that came back mid-answer gets the whole text streamed so far", async () => {
    const root = await makeStateDir();
    const { value: ensured } = await call("integration.ensureProject", { path: root });
    const stayed = await subscribe({ deltas: true });
    const leaving = await subscribe({ deltas: true });
    await stayed.next();
    await leaving.next();
    const created = await call("integration.createThread", { threadId: "held", projectId: ensured.project.projectId, text: "kavri-held please", clientMessageId: "h1" });
    expect(created.error).toBeUndefined();

    // The stand-in holds the answer half written until it is let go.
    const first = (await leaving.until((item) => item.type === "message.delta")).at(-1)!;
    await leaving.close();
    const back = await subscribe({ deltas: true, after: first.cursor });
    expect((await back.next()).type).toBe("ready");
    await stayed.until((item) => item.cursor === first.cursor && item.type === "message.delta");
    const heldText = (await stayed.until((item) => item.type === "message.delta" && item.text.includes("Paragraph 20"))).at(-1)!;
    const backHeld = (await back.until((item) => item.cursor === heldText.cursor && item.type === "message.delta")).at(-1)!;
    expect(backHeld).toEqual(heldText);

    expect((await call("integration.interrupt", { threadId: "held" })).value).toEqual({});
    await writeFile(`${server.messagesApi.requestsFile}.release`, "");
    const stayedEnd = await stayed.until((item) => item.type === "turn.completed");
    const backEnd = await back.until((item) => item.type === "turn.completed");
    expect(backEnd).toEqual(stayedEnd);
    expect(stayedEnd.at(-1)).toMatchObject({ outcome: "interrupted", threadId: "held" });
    const status = await call("integration.getThread", { threadId: "held" });
    expect(status.value.thread.status).toBe("idle");
    await stayed.close();
    await back.close();
  }, 180_000);
});
