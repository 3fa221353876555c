import { Exit } from "effect";
import { describe, expect, it } from "vitest";
import { createEnvironmentSessionAtoms } from "./serverConfig.ts";
import { createServerEnvironmentAtoms } from "./serverEnvironment.ts";
import { FakeEnvironments, FakeScope, FakeSession, flush, runtimeWith } from "./testSupport.ts";

/** Two connected environments whose server answers each request only when the test says so. */
const servers = () => {
  const environments = new FakeEnvironments();
  const pending: Array<{ environmentId: string; method: string; payload: unknown; answer: (value: unknown) => void }> = [];
  for (const environmentId of ["env-1", "env-2"]) {
    const session = new FakeSession();
    session.answer = (method, payload) => new Promise((answer) => pending.push({ environmentId, method, payload, answer }));
    environments.add(new FakeScope({ environmentId, label: environmentId })).connect(session);
  }
  const runtime = runtimeWith(environments);
  const session = createEnvironmentSessionAtoms(runtime);
  const server = createServerEnvironmentAtoms(runtime, { initialConfigValueAtom: session.initialConfigValueAtom, retryNow: () => undefined });
  const sent = () => pending.map(({ environmentId, method }) => `${environmentId} ${method}`);
  const answer = (method: string, value: unknown = {}) => {
    const index = pending.findIndex((request) => request.method === method);
    pending.splice(index, 1)[0]!.answer(value);
  };
  return { runtime, server, sent, answer };
};

describe("the server commands of an environment", () => {
  it("a provider update waits in the environment's configuration lane behind a settings write; another environment's does not", async () => {
    const { runtime, server, sent, answer } = servers();
    const settings = server.updateSettings.run(runtime.atoms, { environmentId: "env-1", input: { patch: {} } });
    const update = server.updateProvider.run(runtime.atoms, { environmentId: "env-1", input: { provider: "claudeAgent" } });
    const elsewhere = server.updateProvider.run(runtime.atoms, { environmentId: "env-2", input: { provider: "claudeAgent" } });
    await flush();
    expect(sent()).toEqual(["env-1 server.updateSettings", "env-2 server.updateProvider"]);
    answer("server.updateSettings");
    await flush();
    expect(sent()).toEqual(["env-2 server.updateProvider", "env-1 server.updateProvider"]);
    answer("server.updateProvider");
    answer("server.updateProvider");
    expect((await Promise.all([settings, update, elsewhere])).every(Exit.isSuccess)).toBe(true);
  });

  it("a refresh or a session listing asked again while one runs joins it", async () => {
    const { runtime, server, sent, answer } = servers();
    const refreshes = [0, 1].map(() => server.refreshProviders.run(runtime.atoms, { environmentId: "env-1", input: {} }));
    const listings = [0, 1].map(() => server.listStoredProviderSessions.run(runtime.atoms, { environmentId: "env-1", input: { limit: 100 } }));
    await flush();
    expect(sent()).toEqual(["env-1 server.refreshProviders", "env-1 providerSessions.listStored"]);
    answer("server.refreshProviders");
    answer("providerSessions.listStored", { sessions: [] });
    expect(await Promise.all(listings)).toEqual([Exit.succeed({ sessions: [] }), Exit.succeed({ sessions: [] })]);
    await Promise.all(refreshes);
  });

  it("imports of one stored session run one after another, imports of another session at once", async () => {
    const { runtime, server, sent, answer } = servers();
    const input = (providerSessionId: string) => ({ providerInstanceId: "claudeAgent", providerSessionId, projectId: "p", model: "m" }) as never;
    const imports = ["s-1", "s-1", "s-2"].map((id) => server.importStoredProviderSession.run(runtime.atoms, { environmentId: "env-1", input: input(id) }));
    await flush();
    expect(sent()).toEqual(["env-1 providerSessions.importStored", "env-1 providerSessions.importStored"]);
    answer("providerSessions.importStored");
    await flush();
    expect(sent()).toHaveLength(2);
    answer("providerSessions.importStored");
    answer("providerSessions.importStored");
    expect((await Promise.all(imports)).every(Exit.isSuccess)).toBe(true);
  });
});
