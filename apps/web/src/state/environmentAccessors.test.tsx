import { Atom, Registry, Result } from "@effect-atom/atom";
import {
  AVAILABLE_CONNECTION_STATE,
  EMPTY_ENVIRONMENT_SHELL_STATE,
  type AtomCommand,
  type ConnectionCatalogEntry,
  type EnvironmentStateRuntime,
  type SupervisorConnectionState,
} from "@kavri/client-runtime";
import { cleanup, render } from "@solidjs/testing-library";
import { Exit } from "effect";
import { createSignal, type Accessor } from "solid-js";
import { afterEach, describe, expect, it, vi } from "vitest";
import { AppAtomRegistryProvider, createAtomCommand } from "../lib/atomRegistry.tsx";
import { environmentScopesOver } from "../testing/environmentScopes.ts";
import { createAppAtomSets, resolveThreadDetailRef, type AppAtomSets, type CatalogValue } from "./appAtoms.ts";
import { AppAtomsProvider } from "./appAtomsContext.tsx";
import {
  assetUrlStateOf,
  createEnvironment,
  createEnvironmentQuery,
  createEnvironments,
  createEnvironmentSessionState,
  createPrimaryEnvironment,
  type EnvironmentQueryView,
} from "./environmentAccessors.ts";

afterEach(cleanup);

const primary: ConnectionCatalogEntry = {
  target: { _tag: "PrimaryConnectionTarget", environmentId: "local", label: "This machine", httpBaseUrl: "http://127.0.0.1:4100/", wsBaseUrl: "ws://127.0.0.1:4100/" },
} as ConnectionCatalogEntry;
const relay = { target: { _tag: "RelayConnectionTarget", environmentId: "phone", label: "Phone", connectionId: "relay:phone" } } as unknown as ConnectionCatalogEntry;

/** The app atom sets over a catalog of `entries`; no environment is ever reached. */
const appAtoms = (catalog: Atom.Atom<CatalogValue>, extra: Partial<Parameters<typeof createAppAtomSets>[0]> = {}) => {
  const registry = Registry.make();
  const atoms = createAppAtomSets({
    runtime: { environments: environmentScopesOver(), atoms: registry } as unknown as EnvironmentStateRuntime,
    catalogValueAtom: catalog,
    connectionStateAtom: () => Atom.make<SupervisorConnectionState>({ ...AVAILABLE_CONNECTION_STATE, phase: "connected" } as SupervisorConnectionState),
    shellStateAtom: () => Atom.make(EMPTY_ENVIRONMENT_SHELL_STATE),
    ...extra,
  });
  return { registry, atoms };
};

const mount = <T,>(registry: Registry.Registry, atoms: AppAtomSets, read: () => T): T => {
  let value!: T;
  const View = () => {
    value = read();
    return null;
  };
  render(() => (
    <AppAtomRegistryProvider registry={registry}>
      <AppAtomsProvider atoms={atoms}>
        <View />
      </AppAtomsProvider>
    </AppAtomRegistryProvider>
  ));
  return value;
};

describe("environment presentations", () => {
  it("present each catalogued environment with its id, label, shown address and relay mark, in catalog order", () => {
    const catalog = Atom.make<CatalogValue>({ isReady: true, entries: new Map([["local", primary], ["phone", relay]]) });
    const { registry, atoms } = appAtoms(catalog);
    const environments = mount(registry, atoms, createEnvironments);
    expect(environments().isReady).toBe(true);
    expect(environments().environments.map(({ environmentId, label, displayUrl, relayManaged }) => ({ environmentId, label, displayUrl, relayManaged }))).toEqual([
      { environmentId: "local", label: "This machine", displayUrl: "http://127.0.0.1:4100/", relayManaged: false },
      { environmentId: "phone", label: "Phone", displayUrl: null, relayManaged: true },
    ]);
    expect(environments().environments[0]!.connection.phase).toBe("connected");
  });

  it("one environment follows its id and the catalog: a removed environment, or none asked for, reads as null", () => {
    const catalog = Atom.make<CatalogValue>({ isReady: true, entries: new Map([["local", primary], ["phone", relay]]) });
    const { registry, atoms } = appAtoms(catalog);
    const [id, setId] = createSignal<string | null>("phone");
    const { one, home } = mount(registry, atoms, () => ({ one: createEnvironment(id), home: createPrimaryEnvironment() }));
    expect(one()?.label).toBe("Phone");
    expect(home()?.environmentId).toBe("local");
    const shown = one();
    registry.set(catalog, { isReady: true, entries: new Map([["local", primary], ["phone", relay]]) });
    expect(one()).toBe(shown);
    registry.set(catalog, { isReady: true, entries: new Map([["local", primary]]) });
    expect(one()).toBeNull();
    setId(null);
    expect(one()).toBeNull();
  });
});

describe("environment queries", () => {
  const query = <A,>(result: Atom.Atom<Result.Result<A, unknown>> | null) => {
    const { registry, atoms } = appAtoms(Atom.make<CatalogValue>({ isReady: true, entries: new Map() }));
    return { registry, view: mount(registry, atoms, () => createEnvironmentQuery<A>(() => result)) };
  };
  const snapshot = <A,>(view: EnvironmentQueryView<A>) => ({ data: view.data(), error: view.error(), isPending: view.isPending() });

  it.each([
    ["an answer", Result.success(3), { data: 3, error: null, isPending: false }],
    ["a failure with a message", Result.fail(new Error("Thread 't1' does not exist.")), { data: null, error: "Thread 't1' does not exist.", isPending: false }],
    ["a server error record", Result.fail({ _tag: "RpcError", message: "Not allowed." }), { data: null, error: "Not allowed.", isPending: false }],
    ["a failure without a message", Result.fail({ _tag: "RpcError" }), { data: null, error: "The environment request failed.", isPending: false }],
    ["a failure with a blank message", Result.fail(new Error("  ")), { data: null, error: "The environment request failed.", isPending: false }],
    ["a request on its way", Result.initial(true), { data: null, error: null, isPending: true }],
    ["a refetch that failed after an answer", Result.failWithPrevious(new Error("gone"), { previous: { _tag: "Some", value: Result.success(2) } as never }), { data: 2, error: "gone", isPending: false }],
  ] as const)("%s", (_name, result, expected) => {
    expect(snapshot(query(Atom.make(result as Result.Result<unknown, unknown>)).view)).toEqual(expected);
  });

  it("no query chosen reads empty, is not pending, and refreshes nothing", () => {
    const { view } = query<number>(null);
    expect(snapshot(view)).toEqual({ data: null, error: null, isPending: false });
    expect(() => view.refresh()).not.toThrow();
  });

  it("refresh asks the chosen query again", () => {
    let asked = 0;
    const counted = Atom.make(() => {
      asked += 1;
      return Result.success(asked);
    });
    const { view } = query(counted);
    expect(view.data()).toBe(1);
    view.refresh();
    expect(view.data()).toBe(2);
  });
});

describe("session state of an environment", () => {
  const sessionSets = (states: Record<string, Result.Result<unknown, unknown>>) =>
    ({
      sessionStateAtom: (id: string) => Atom.make(states[id] ?? Result.initial(true)),
    }) as never;

  it.each([
    ["an answered session", "remote", { data: { authenticated: true, scopes: ["orchestration:read"] }, hasError: false, isPending: false }],
    ["a session still asked for", "slow", { data: null, hasError: false, isPending: true }],
    ["a failed check", "broken", { data: null, hasError: true, isPending: false }],
    ["no environment", null, { data: null, hasError: false, isPending: false }],
  ] as const)("%s", (_name, id, expected) => {
    const { registry, atoms } = appAtoms(Atom.make<CatalogValue>({ isReady: true, entries: new Map() }), {
      environmentSession: sessionSets({
        remote: Result.success({ authenticated: true, scopes: ["orchestration:read"] }),
        broken: Result.fail(new Error("offline")),
      }),
    });
    const state: Accessor<unknown> = mount(registry, atoms, () => createEnvironmentSessionState(id));
    expect(state()).toEqual(expected);
  });
});

describe("signed asset addresses", () => {
  const prepared = { httpBaseUrl: "http://10.0.0.5:3773/" };
  it.each([
    ["a failed query fails", prepared, Result.fail(new Error("missing")), { status: "failure" }],
    ["no prepared connection yet loads", undefined, Result.success({ relativeUrl: "/a" }), { status: "loading" }],
    ["a query on its way loads", prepared, Result.initial(true), { status: "loading" }],
    ["an answer resolves against the connection's base", prepared, Result.success({ relativeUrl: "/api/assets/a?sig=1" }), { status: "success", url: "http://10.0.0.5:3773/api/assets/a?sig=1" }],
    ["an answer without an address fails", prepared, Result.success({}), { status: "failure" }],
  ] as const)("%s", (_name, connection, result, expected) => {
    expect(assetUrlStateOf(connection, result as Result.Result<{ readonly relativeUrl?: unknown }, unknown>)).toEqual(expected);
  });
});

describe("app reads and writes", () => {
  it.each([
    ["a ref without waiting", { id: "t" }, false, false, { id: "t" }],
    ["a ref whose shell must exist first, before it does", { id: "t" }, false, true, null],
    ["a ref whose shell must exist first, once it does", { id: "t" }, true, true, { id: "t" }],
    ["no ref", null, true, false, null],
  ] as const)("the detail ref of %s", (_name, ref, shellExists, wait, expected) => {
    expect(resolveThreadDetailRef(ref, shellExists, wait)).toEqual(expected);
  });

  it("set the active environment and read a prepared connection through the app registry", () => {
    const preparedAtom = Atom.make<{ readonly httpBaseUrl: string } | undefined>(undefined);
    const { registry, atoms } = appAtoms(Atom.make<CatalogValue>({ isReady: true, entries: new Map() }), {
      environmentSession: { preparedConnectionValueAtom: () => preparedAtom } as never,
    });
    atoms.setActiveEnvironmentId("remote");
    expect(registry.get(atoms.activeEnvironmentIdAtom)).toBe("remote");
    atoms.setActiveEnvironmentId(null);
    expect(registry.get(atoms.activeEnvironmentIdAtom)).toBeNull();
    expect(atoms.readPreparedConnection("remote")).toBeNull();
    registry.set(preparedAtom, { httpBaseUrl: "http://10.0.0.5:3773/" });
    expect(atoms.readPreparedConnection("remote")).toEqual({ httpBaseUrl: "http://10.0.0.5:3773/" });
  });

  it("an atom command resolves with its result and reports a failure under the given label, unless told not to", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const failing: AtomCommand<string, never, Error> = { label: "update-settings", run: async () => Exit.fail(new Error("refused")) };
    const registry = Registry.make();
    let labelled!: (input: string) => Promise<unknown>;
    let quiet!: (input: string) => Promise<unknown>;
    let byCommand!: (input: string) => Promise<unknown>;
    const View = () => {
      labelled = createAtomCommand(failing, "server settings update");
      quiet = createAtomCommand(failing, { reportFailure: false });
      byCommand = createAtomCommand(failing);
      return null;
    };
    render(() => (
      <AppAtomRegistryProvider registry={registry}>
        <View />
      </AppAtomRegistryProvider>
    ));
    expect(Exit.isFailure((await labelled("x")) as Exit.Exit<never, Error>)).toBe(true);
    await quiet("x");
    await byCommand("x");
    expect(warn.mock.calls.map((call) => call[0])).toEqual(["[atom-command] server settings update failed", "[atom-command] update-settings failed"]);
    warn.mockRestore();
  });
});
