// One client connection over the native framing of a running kavri server, for the socket benchmarks: calls
// are matched to their answers by id, stream items go to the stream's own callbacks.
import { randomUUID } from "node:crypto";
import WebSocket from "ws";

/** One native connection; answers are matched to calls by id. */
export class NativeConnection {
  static open(port, token) {
    return new Promise((resolveOpen, reject) => {
      const socket = new WebSocket(`ws://127.0.0.1:${port}/ws`, {
        headers: { authorization: `Bearer ${token}`, "x-kavri-protocol": "1" },
      });
      socket.once("open", () => resolveOpen(new NativeConnection(socket)));
      socket.once("unexpected-response", (_request, response) =>
        reject(new Error(`upgrade refused with ${response.statusCode}`)),
      );
      socket.once("error", reject);
    });
  }

  constructor(socket) {
    this.socket = socket;
    this.nextId = 1;
    this.pending = new Map();
    this.streams = new Map();
    socket.on("message", (data) => {
      const frame = JSON.parse(data.toString());
      if (frame.t === "item") return this.streams.get(frame.id)?.onItem(frame.value);
      const stream = this.streams.get(frame.id);
      if (stream && (frame.t === "done" || frame.t === "error")) return stream.onEnd(frame);
      const call = this.pending.get(frame.id);
      if (!call) return;
      this.pending.delete(frame.id);
      call(frame);
    });
  }

  call(method, params) {
    const id = this.nextId++;
    return new Promise((done) => {
      this.pending.set(id, done);
      this.socket.send(JSON.stringify({ t: "call", id, method, params }));
    });
  }

  stream(method, params, onItem, onEnd) {
    const id = this.nextId++;
    this.streams.set(id, { onItem, onEnd });
    this.socket.send(JSON.stringify({ t: "call", id, method, params }));
    return id;
  }

  close() {
    this.socket.close(1000);
  }
}

export const describeError = (frame) => (frame.t === "error" ? `${frame.error.code}: ${frame.error.message}` : undefined);

export const now = () => new Date().toISOString();

/** A project on `workspaceRoot` (made when missing) and a Codex thread in it; returns the thread id. */
export async function createThread(connection, workspaceRoot) {
  const projectId = `bench-project-${randomUUID()}`;
  const threadId = `bench-thread-${randomUUID()}`;
  const project = await connection.call("orchestration.dispatchCommand", {
    type: "project.create",
    commandId: randomUUID(),
    projectId,
    title: "Bench project",
    workspaceRoot,
    createWorkspaceRootIfMissing: true,
    defaultModelSelection: null,
    createdAt: now(),
  });
  if (describeError(project)) throw new Error(`project.create refused: ${describeError(project)}`);
  const thread = await connection.call("orchestration.dispatchCommand", {
    type: "thread.create",
    commandId: randomUUID(),
    threadId,
    projectId,
    title: "Bench thread",
    modelSelection: { instanceId: "codex", model: "gpt-5.2" },
    runtimeMode: "full-access",
    interactionMode: "default",
    branch: null,
    worktreePath: null,
    createdAt: now(),
  });
  if (describeError(thread)) throw new Error(`thread.create refused: ${describeError(thread)}`);
  return threadId;
}
