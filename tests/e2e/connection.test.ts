// The interface's connection layer end to end: prepare with a ticket, dispatch commands through the command
// operations, lose the server, back off, and reconnect to a new server on the same address and state directory.
import {
  createProject,
  createThread,
  type CommandInput,
  type EnvironmentRegistry,
  type SupervisorConnectionState,
} from "@kavri/client-runtime";
import { randomUUID } from "node:crypto";
import { afterAll, describe, expect, it } from "vitest";
import { makeRegistry, StateLog, statusText } from "./clientRuntime.ts";
import { cleanupKavri, makeStateDir, startKavri, type KavriServer } from "./harness.ts";
import { call, fetchShell } from "./http.ts";

let registry: EnvironmentRegistry | undefined;
afterAll(async () => {
  await registry?.close();
  await cleanupKavri();
});

const LABEL_OF_TARGET = "E2E primary";

const connected = (state: SupervisorConnectionState) => state.phase === "connected";

describe("the environment descriptor", () => {
  // The programs under test are built without a release key: a self-update could only fail, so none is offered.
  it("offers no self-update from a build without a release key", async () => {
    const server = await startKavri();
    const descriptor = JSON.parse((await call(server, "GET", "/.well-known/kavricode/environment")).text) as {
      capabilities: Record<string, unknown>;
    };
    expect(descriptor.capabilities).not.toHaveProperty("serverSelfUpdate");
    expect(descriptor.capabilities["serverSelfUpdateProgress"]).toBe(false);
  });
});

describe("connection layer against a real server", () => {
  it("dispatches through the command operations, backs off while the server is gone and reconnects", async () => {
    let server: KavriServer = await startKavri();
    const environmentId = server.environmentId;
    const descriptor = JSON.parse((await call(server, "GET", "/.well-known/kavricode/environment")).text) as {
      label: string;
    };
    registry = await makeRegistry(() => server.ownerToken);
    await registry.registerPlatform({
      _tag: "PrimaryConnectionRegistration",
      target: {
        _tag: "PrimaryConnectionTarget",
        environmentId,
        label: LABEL_OF_TARGET,
        httpBaseUrl: `${server.httpBase}/`,
        wsBaseUrl: `${server.wsBase}/`,
      },
    });
    const log = new StateLog();
    const stopStates = registry.stateChanges(environmentId, log.push);
    const first = await log.waitFor("the first connection", connected);
    expect(statusText(first)).toBe("Connected");

    const workspaceRoot = await makeStateDir();
    const projectId = `project-${randomUUID()}`;
    const threadId = `thread-${randomUUID()}`;
    const projectInput = { projectId, title: "Connection project", workspaceRoot, createWorkspaceRootIfMissing: true };
    const threadInput = {
      threadId,
      projectId,
      title: "Connection thread",
      modelSelection: { instanceId: "codex", model: "gpt-5.2" },
      runtimeMode: "full-access",
      interactionMode: "default",
      branch: null,
      worktreePath: null,
    };
    const projectResult = await registry.run(environmentId, (supervisor) =>
      createProject({ supervisor }, projectInput as unknown as CommandInput<"project.create">),
    );
    const threadResult = await registry.run(environmentId, (supervisor) =>
      createThread({ supervisor }, threadInput as unknown as CommandInput<"thread.create">),
    );
    expect(threadResult.sequence).toBeGreaterThan(projectResult.sequence);

    const shell = await fetchShell(server, server.ownerToken);
    expect(shell.snapshotSequence).toBeGreaterThanOrEqual(threadResult.sequence);
    expect(shell.projects.find((project) => project.id === projectId)).toMatchObject({
      title: "Connection project",
      workspaceRoot,
    });
    expect(shell.threads.find((thread) => thread.id === threadId)).toMatchObject({ projectId, title: "Connection thread" });

    // A crash: the socket drops and the supervisor falls onto its back-off ladder.
    const beforeCrash = log.states.length;
    await server.kill();
    const dropped = await log.waitFor("the back-off after the drop", (state) => state.phase === "backoff", beforeCrash);
    expect(statusText(dropped)).toBe(`Failed to connect. Reconnecting... Reason: ${descriptor.label} disconnected.`);
    const refused = await log.waitFor(
      "a failed attempt against the stopped server",
      (state) => state.phase === "backoff" && state.attempt >= 2,
      beforeCrash,
    );
    expect(statusText(refused)).toMatch(/^Failed to connect\. Reconnecting\.\.\. Reason: .+/);
    expect(refused.retryAt).not.toBeNull();

    // The same address and state directory come back; the supervisor finds them at its next attempt.
    const beforeRestart = log.states.length;
    server = await startKavri({ stateDir: server.stateDir, port: server.port });
    expect(server.environmentId).toBe(environmentId);
    const again = await log.waitFor("the reconnection", connected, beforeRestart);
    expect(again.generation).toBeGreaterThan(first.generation);
    expect(statusText(again)).toBe("Connected");

    const secondThreadId = `thread-${randomUUID()}`;
    await registry.run(environmentId, (supervisor) =>
      createThread(
        { supervisor },
        { ...threadInput, threadId: secondThreadId, title: "After restart" } as unknown as CommandInput<"thread.create">,
      ),
    );
    const after = await fetchShell(server, server.ownerToken);
    expect(after.projects.map((project) => project.id)).toContain(projectId);
    expect(after.threads.map((thread) => thread.id)).toEqual(expect.arrayContaining([threadId, secondThreadId]));
    stopStates();
  }, 120_000);
});
