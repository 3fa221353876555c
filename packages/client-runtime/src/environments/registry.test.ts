import { describe, expect, it } from "vitest";
import type { BearerConnectionRegistration, PrimaryConnectionRegistration } from "../connection/model.ts";
import { connectionStatusText, presentEnvironmentConnection } from "../connection/presentation.ts";
import { fakeEnvironment } from "../testing/fakeEnvironment.ts";
import { flushMicrotasks } from "../testing/manualScheduler.ts";
import { createProject, updateProject } from "../orchestration/commands.ts";

const settle = async () => {
  for (let round = 0; round < 10; round++) await flushMicrotasks();
};

const bearer = (environmentId: string, httpBaseUrl = "http://127.0.0.1:4000/"): BearerConnectionRegistration => ({
  _tag: "BearerConnectionRegistration",
  target: { _tag: "BearerConnectionTarget", environmentId, label: `Saved ${environmentId}`, connectionId: `bearer:${environmentId}` },
  profile: {
    _tag: "BearerConnectionProfile",
    connectionId: `bearer:${environmentId}`,
    environmentId,
    label: `Saved ${environmentId}`,
    httpBaseUrl,
    wsBaseUrl: httpBaseUrl.replace("http", "ws"),
  },
  credential: { _tag: "BearerConnectionCredential", token: `token-${environmentId}` },
});

const primary = (httpBaseUrl = "http://127.0.0.1:4000/"): PrimaryConnectionRegistration => ({
  _tag: "PrimaryConnectionRegistration",
  target: {
    _tag: "PrimaryConnectionTarget",
    environmentId: "env-1",
    label: "This machine",
    httpBaseUrl,
    wsBaseUrl: httpBaseUrl.replace("http", "ws"),
  },
});

describe("EnvironmentRegistry", () => {
  it("connects a registered environment and dispatches stamped commands through it", async () => {
    const env = await fakeEnvironment();
    await env.registry.register(bearer("env-1"));
    await settle();
    expect(connectionStatusText(presentEnvironmentConnection(await env.registry.state("env-1")).phase)).toBe("Connected");
    expect(env.sockets[0]!.url).toBe("ws://127.0.0.1:4000/ws?wsTicket=ticket-1");
    const context = { now: () => new Date("2026-03-01T10:00:00Z") };
    await env.registry.run("env-1", (supervisor) =>
      createProject({ ...context, supervisor }, { projectId: "p1", title: "app", workspaceRoot: "/srv/app" } as never),
    );
    const result = await env.registry.run("env-1", (supervisor) =>
      updateProject({ ...context, supervisor }, { projectId: "p1", title: "renamed", createdAt: "2020-01-01T00:00:00.000Z" } as never),
    );
    expect(result).toEqual({ sequence: 2 });
    const [created, updated] = env.dispatched;
    expect(created).toMatchObject({ type: "project.create", createdAt: "2026-03-01T10:00:00.000Z", projectId: "p1" });
    expect(updated).toMatchObject({ type: "project.meta.update", title: "renamed" });
    expect(updated).not.toHaveProperty("createdAt");
    expect(created!["commandId"]).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(created!["commandId"]).not.toBe(updated!["commandId"]);
    await env.registry.close();
  });

  it("follows an environment that registers later and starts saved connections at start", async () => {
    const env = await fakeEnvironment();
    const started: Array<string> = [];
    const stop = env.registry.follow("env-1", (supervisor) => {
      started.push(supervisor.target.label);
      return () => started.push("stopped");
    });
    await settle();
    expect(started).toEqual([]);
    await env.registry.register(bearer("env-1"));
    await settle();
    expect(started).toEqual(["Saved env-1"]);
    stop();
    expect(started).toEqual(["Saved env-1", "stopped"]);
    await env.registry.close();

    const restarted = await fakeEnvironment({ document: env.document() });
    await restarted.registry.start();
    await settle();
    expect((await restarted.registry.state("env-1")).phase).toBe("connected");
    expect(restarted.sockets).toHaveLength(1);
    await restarted.registry.close();
  });

  it("refuses calls for an unregistered environment", async () => {
    const env = await fakeEnvironment();
    await expect(env.registry.run("nope", async () => 1)).rejects.toThrow("Environment nope is not registered.");
    await expect(env.registry.runStream("nope", async function* () {}).next()).rejects.toThrow("Environment nope is not registered.");
    await expect(env.registry.remove("nope")).rejects.toMatchObject({ _tag: "EnvironmentNotRegisteredError" });
  });

  it("follows a stream that waits for its environment and restarts when its entry changes, then runs one once", async () => {
    const env = await fakeEnvironment();
    // Each scope's stream yields its address and then waits until it is stopped.
    const stopped: Array<string> = [];
    const followed = env.registry.followStream("env-1", (supervisor, signal) =>
      (async function* () {
        const address = supervisor.entry.profile?._tag === "BearerConnectionProfile" ? supervisor.entry.profile.httpBaseUrl : "";
        yield address;
        await new Promise((resolve) => signal.addEventListener("abort", resolve));
        stopped.push(address);
      })(),
    );
    const first = followed.next();
    await settle();
    await env.registry.register(bearer("env-1", "http://127.0.0.1:4002/"));
    expect(await first).toEqual({ done: false, value: "http://127.0.0.1:4002/" });
    await env.registry.register(bearer("env-1", "http://127.0.0.1:4005/"));
    expect(await followed.next()).toEqual({ done: false, value: "http://127.0.0.1:4005/" });
    await settle();
    expect(stopped).toEqual(["http://127.0.0.1:4002/"]);
    await followed.return?.();
    await settle();
    expect(stopped).toEqual(["http://127.0.0.1:4002/", "http://127.0.0.1:4005/"]);

    const once = env.registry.runStream("env-1", async function* (supervisor) {
      yield supervisor.target.label;
      yield supervisor.entry.profile?._tag;
    });
    const ran: Array<unknown> = [];
    for await (const item of once) ran.push(item);
    expect(ran).toEqual(["Saved env-1", "BearerConnectionProfile"]);
    await env.registry.close();
  });

  it("holds the platform's network status and its changes", async () => {
    const env = await fakeEnvironment({ network: "offline" });
    const seen: Array<string> = [];
    env.registry.networkStatus.subscribe((status) => seen.push(status));
    expect(env.registry.networkStatus.current()).toBe("offline");
    env.setNetwork("online");
    env.setNetwork("online");
    expect(env.registry.networkStatus.current()).toBe("online");
    expect(seen).toEqual(["online"]);
    await env.registry.close();
    env.setNetwork("offline");
    expect(seen).toEqual(["online"]);
  });

  it("keeps a live connection for an unchanged platform report, restarts it for a changed one, removes it when no longer reported", async () => {
    const env = await fakeEnvironment();
    await env.registry.reconcilePlatform([primary()]);
    await settle();
    await env.registry.reconcilePlatform([primary()]);
    await settle();
    expect(env.sockets).toHaveLength(1);
    await env.registry.reconcilePlatform([primary("http://127.0.0.1:4001/")]);
    await settle();
    expect(env.sockets.map((socket) => new URL(socket.url).port)).toEqual(["4000", "4001"]);
    await expect(env.registry.remove("env-1")).rejects.toThrow("Platform-managed environment env-1 cannot be removed.");
    await env.registry.register(bearer("env-1", "http://10.0.0.1:1/"));
    expect(env.document().targets).toEqual([]);
    await env.registry.reconcilePlatform([]);
    expect(env.registry.entries.has("env-1")).toBe(false);
    expect(env.cleared).toEqual(["env-1"]);
    await env.registry.close();
  });

  it("forgets a saved environment whose address now answers as another registered one", async () => {
    const env = await fakeEnvironment();
    env.serveEnvironment("env-2");
    await env.registry.register(bearer("env-2", "http://127.0.0.1:4002/"));
    await env.registry.register(bearer("env-old"));
    await settle();
    expect(env.registry.entries.has("env-old")).toBe(false);
    expect(env.document().targets.map((target) => target.environmentId)).toEqual(["env-2"]);
    expect(env.log).toContain("Forgetting a saved environment replaced by another.");
    await env.registry.close();
  });

  it("keeps a replaced environment while its replacement is unknown, and forgets it once that registers", async () => {
    const env = await fakeEnvironment();
    env.serveEnvironment("env-new");
    await env.registry.register(bearer("env-1"));
    await settle();
    expect((await env.registry.state("env-1")).lastFailure).toMatchObject({ replacedBy: "env-new" });
    await env.registry.register(bearer("env-new", "http://127.0.0.1:4003/"));
    await settle();
    expect([...env.registry.entries.keys()]).toEqual(["env-new"]);
    await env.registry.close();
  });

  it("asks the shell to disconnect a removed SSH environment even when clearing its cache fails", async () => {
    const env = await fakeEnvironment({ failCacheClear: true });
    const sshTarget = { alias: "box", hostname: "box.lan", username: null, port: null };
    await env.registry.register({
      _tag: "SshConnectionRegistration",
      target: { _tag: "SshConnectionTarget", environmentId: "env-1", label: "Box", connectionId: "ssh:env-1" },
      profile: { _tag: "SshConnectionProfile", connectionId: "ssh:env-1", environmentId: "env-1", label: "Box", target: sshTarget },
    });
    await settle();
    await env.registry.remove("env-1");
    expect(env.disconnected).toEqual([sshTarget]);
    expect(env.log).toContain("Could not clear cached environment data after removal.");
    expect(env.document()).toMatchObject({ targets: [], profiles: [] });
  });
});
