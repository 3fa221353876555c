import { Atom, Registry } from "@effect-atom/atom";
import {
  AVAILABLE_CONNECTION_STATE,
  type ConnectionCatalogEntry,
  type SupervisorConnectionState,
} from "@kavri/client-runtime";
import type { OrchestrationShellSnapshot } from "@kavri/contracts";
import { render } from "@solidjs/testing-library";
import { createSignal } from "solid-js";
import { describe, expect, it, vi } from "vitest";
import { allShellsBootstrapped, homeEnvironmentIdOf, primaryEnvironmentIdOf, type CatalogValue } from "./appAtoms.ts";
import { AppAtomRegistryProvider, createAtomValue } from "../lib/atomRegistry.tsx";

const bearer = (environmentId: string) =>
  ({ target: { _tag: "BearerConnectionTarget", environmentId, label: environmentId, connectionId: `bearer:${environmentId}` } }) as ConnectionCatalogEntry;
const primary = (environmentId: string) =>
  ({ target: { _tag: "PrimaryConnectionTarget", environmentId, label: environmentId, httpBaseUrl: "", wsBaseUrl: "" } }) as ConnectionCatalogEntry;
const catalogOf = (...entries: ConnectionCatalogEntry[]): CatalogValue => ({
  isReady: true,
  entries: new Map(entries.map((entry) => [entry.target.environmentId, entry])),
});

describe("primary environment id", () => {
  it("is the first primary target in the catalog, else null", () => {
    expect(primaryEnvironmentIdOf(catalogOf(bearer("remote"), primary("local"), primary("later")))).toBe("local");
    expect(primaryEnvironmentIdOf(catalogOf(bearer("remote")))).toBeNull();
  });
});

describe("home environment id", () => {
  it.each([
    ["the desktop's primary wherever it stands", catalogOf(bearer("remote"), primary("local")), true, "local"],
    ["the primary in a browser too, should it have one", catalogOf(bearer("remote"), primary("local")), false, "local"],
    ["nothing in the desktop before its primary is catalogued", catalogOf(bearer("remote")), true, null],
    ["the first server a browser was paired with", catalogOf(bearer("first"), bearer("second")), false, "first"],
    ["nothing before a browser is paired", catalogOf(), false, null],
  ] as const)("is %s", (_name, catalog, desktopManaged, expected) => {
    expect(homeEnvironmentIdOf(catalog, desktopManaged)).toBe(expected);
  });
});

describe("all environment shells bootstrapped", () => {
  const noSnapshot = () => null;
  const backoff = (attempt: number): SupervisorConnectionState => ({ ...AVAILABLE_CONNECTION_STATE, phase: "backoff", desired: true, attempt });
  it.each([
    ["a retrying environment on its second attempt", backoff(2), false],
    ["a retrying environment on its third attempt", backoff(3), true],
    ["a connecting environment", { ...AVAILABLE_CONNECTION_STATE, phase: "connecting", desired: true, attempt: 1 } as SupervisorConnectionState, false],
    ["an environment not yet connecting", AVAILABLE_CONNECTION_STATE, true],
  ])("%s without a snapshot gives %s", (_name, state, expected) => {
    expect(allShellsBootstrapped(catalogOf(bearer("remote")), noSnapshot, () => state)).toBe(expected);
  });
  it("is false until the catalog has loaded, and ignores environments holding a snapshot", () => {
    expect(allShellsBootstrapped({ isReady: false, entries: new Map() }, noSnapshot, () => AVAILABLE_CONNECTION_STATE)).toBe(false);
    const snapshot = {} as OrchestrationShellSnapshot;
    expect(allShellsBootstrapped(catalogOf(bearer("remote")), () => snapshot, () => backoff(1))).toBe(true);
  });
});

describe("atom accessors", () => {
  it("follow the chosen atom and its changes", () => {
    const registry = Registry.make();
    const first = Atom.make("one");
    const second = Atom.make("two");
    const [useSecond, setUseSecond] = createSignal(false);
    let read: () => string = () => "";
    render(() => (
      <AppAtomRegistryProvider registry={registry}>
        {(() => {
          read = createAtomValue(() => (useSecond() ? second : first));
          return null;
        })()}
      </AppAtomRegistryProvider>
    ));
    expect(read()).toBe("one");
    registry.set(first, "uno");
    expect(read()).toBe("uno");
    setUseSecond(true);
    expect(read()).toBe("two");
    registry.set(first, "ignored");
    expect(read()).toBe("two");
  });

  it("keep their subscription while the chooser reruns and picks the same atom", () => {
    const registry = Registry.make();
    const shared = Atom.make("env");
    const other = Atom.make("other");
    const subscribe = vi.spyOn(registry, "subscribe");
    const [threadId, setThreadId] = createSignal("a");
    let read: () => string = () => "";
    render(() => (
      <AppAtomRegistryProvider registry={registry}>
        {(() => {
          read = createAtomValue(() => (threadId() === "elsewhere" ? other : shared));
          return null;
        })()}
      </AppAtomRegistryProvider>
    ));
    setThreadId("b");
    setThreadId("c");
    expect(subscribe).toHaveBeenCalledTimes(1);
    registry.set(shared, "env, changed");
    expect(read()).toBe("env, changed");
    setThreadId("elsewhere");
    expect(subscribe).toHaveBeenCalledTimes(2);
    expect(read()).toBe("other");
  });

  it("cannot be read outside the provider", () => {
    expect(() => render(() => (createAtomValue(Atom.make(1)), null))).toThrow("Atoms must be read inside the app atom registry provider.");
  });
});
