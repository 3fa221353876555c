// The interface's client state against a real server: the shell state loads over HTTP into its value and the device
// cache, an open thread loads its detail, and (once the server serves the shell and thread streams) both stay live.
import { Registry } from "@effect-atom/atom";
import {
  InMemoryEnvironmentCache,
  createEnvironmentShellAtoms,
  createEnvironmentThreadStateAtoms,
  createProject,
  createThread,
  systemScheduler,
  updateThreadMetadata,
  type CommandInput,
  type EnvironmentRegistry,
  type EnvironmentStateRuntime,
} from "@kavri/client-runtime";
import { randomUUID } from "node:crypto";
import { afterAll, describe, expect, it } from "vitest";
import { makeRegistry, quietLogger } from "./clientRuntime.ts";
import { cleanupKavri, makeStateDir, startKavri, waitFor, type KavriServer } from "./harness.ts";

let registry: EnvironmentRegistry | undefined;
const stops: Array<() => void> = [];
afterAll(async () => {
  for (const stop of stops.splice(0)) stop();
  await registry?.close();
  await cleanupKavri();
});

const connect = async (server: KavriServer) => {
  registry = await makeRegistry(() => server.ownerToken);
  await registry.registerPlatform({
    _tag: "PrimaryConnectionRegistration",
    target: {
      _tag: "PrimaryConnectionTarget",
      environmentId: server.environmentId,
      label: "E2E primary",
      httpBaseUrl: `${server.httpBase}/`,
      wsBaseUrl: `${server.wsBase}/`,
    },
  });
  const live = registry;
  await waitFor("the connection", async () =>
    (await live.state(server.environmentId)).phase === "connected" ? true : undefined,
  );
  const cache = new InMemoryEnvironmentCache();
  const runtime: EnvironmentStateRuntime = {
    atoms: Registry.make(),
    environments: registry,
    cache,
    clock: systemScheduler,
    logger: quietLogger,
    http: { fetch: (url, init) => fetch(url, init), scheduler: systemScheduler },
  };
  return { registry, runtime, cache };
};

const createProjectAndThread = async (registry: EnvironmentRegistry, environmentId: string, title: string) => {
  const projectId = `project-${randomUUID()}`;
  const threadId = `thread-${randomUUID()}`;
  const workspaceRoot = await makeStateDir();
  await registry.run(environmentId, (supervisor) =>
    createProject({ supervisor }, {
      projectId,
      title,
      workspaceRoot,
      createWorkspaceRootIfMissing: true,
    } as unknown as CommandInput<"project.create">),
  );
  await registry.run(environmentId, (supervisor) =>
    createThread({ supervisor }, {
      threadId,
      projectId,
      title: `${title} thread`,
      modelSelection: { instanceId: "codex", model: "gpt-5.2" },
      runtimeMode: "full-access",
      interactionMode: "default",
      branch: null,
      worktreePath: null,
    } as unknown as CommandInput<"thread.create">),
  );
  return { projectId, threadId };
};

describe("client state against a real server", () => {
  it("loads the shell over HTTP into the shell state and the cache, and an open thread's detail", async () => {
    const server = await startKavri();
    const { registry, runtime, cache } = await connect(server);
    const { projectId, threadId } = await createProjectAndThread(registry, server.environmentId, "Shell project");

    const shells = createEnvironmentShellAtoms(runtime);
    const shellAtom = shells.stateAtom(server.environmentId);
    stops.push(runtime.atoms.subscribe(shellAtom, () => undefined, { immediate: true }));
    const snapshot = await waitFor("the shell snapshot", () => {
      const state = runtime.atoms.get(shellAtom);
      return state.snapshot?.projects.some((project) => project.id === projectId) ? state.snapshot : undefined;
    });
    expect(snapshot.threads.find((thread) => thread.id === threadId)).toMatchObject({ title: "Shell project thread" });
    await waitFor("the cached shell", () =>
      cache.shells.get(server.environmentId)?.projects.some((project) => project.id === projectId) ? true : undefined,
    );

    const threads = createEnvironmentThreadStateAtoms(runtime);
    const threadAtom = threads.stateAtom(server.environmentId, threadId);
    stops.push(runtime.atoms.subscribe(threadAtom, () => undefined, { immediate: true }));
    const detail = await waitFor("the thread detail", () => runtime.atoms.get(threadAtom).data);
    expect(detail).toMatchObject({ id: threadId, projectId, title: "Shell project thread" });
  });

  it(
    "receives a project created later through the shell stream, and an open thread follows a title change",
    async () => {
      const server = await startKavri();
      const { registry, runtime } = await connect(server);
      const first = await createProjectAndThread(registry, server.environmentId, "First");
      const shells = createEnvironmentShellAtoms(runtime);
      const shellAtom = shells.stateAtom(server.environmentId);
      stops.push(runtime.atoms.subscribe(shellAtom, () => undefined, { immediate: true }));
      await waitFor("the live shell", () => (runtime.atoms.get(shellAtom).status === "live" ? true : undefined));
      const threads = createEnvironmentThreadStateAtoms(runtime);
      const threadAtom = threads.stateAtom(server.environmentId, first.threadId);
      stops.push(runtime.atoms.subscribe(threadAtom, () => undefined, { immediate: true }));
      await waitFor("the live thread", () => (runtime.atoms.get(threadAtom).status === "live" ? true : undefined));

      const later = await createProjectAndThread(registry, server.environmentId, "Later");
      await waitFor("the later project on the shell stream", () =>
        runtime.atoms.get(shellAtom).snapshot?.projects.some((project) => project.id === later.projectId) ? true : undefined,
      );

      await registry.run(server.environmentId, (supervisor) =>
        updateThreadMetadata({ supervisor }, { threadId: first.threadId, title: "Renamed" } as unknown as CommandInput<"thread.meta.update">),
      );
      await waitFor("the new title on the thread stream", () =>
        runtime.atoms.get(threadAtom).data?.title === "Renamed" ? true : undefined,
      );
    },
  );
});
