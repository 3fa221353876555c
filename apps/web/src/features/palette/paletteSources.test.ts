import { Atom, Registry, Result } from "@effect-atom/atom";
import { AVAILABLE_CONNECTION_STATE, type ConnectionTarget, type SupervisorConnectionState } from "@kavri/client-runtime";
import { afterEach, describe, expect, it } from "vitest";
import type { AppAtomSets } from "../../state/appAtoms.ts";
import { desktopInstanceIdOf, paletteSourcesFor, runningTerminalThreadKey } from "./paletteSources.ts";

const connectedState: SupervisorConnectionState = { ...AVAILABLE_CONNECTION_STATE, desired: true, phase: "connected" };
const target = (environmentId: string, label: string, primary: boolean) =>
  primary
    ? { _tag: "PrimaryConnectionTarget", environmentId, label, httpBaseUrl: "http://x/", wsBaseUrl: "ws://x/" }
    : { _tag: "BearerConnectionTarget", environmentId, label, connectionId: `c-${environmentId}` };
const summary = (threadId: string, hasRunningSubprocess: boolean) => ({ threadId, terminalId: `t-${threadId}`, hasRunningSubprocess });

// The app atom sets as the palette reads them: a primary device, a connected remote and an offline one.
const fakeAtoms = () => {
  const states = new Map<string, SupervisorConnectionState>([
    ["primary", connectedState],
    ["remote", connectedState],
    ["offline", { ...AVAILABLE_CONNECTION_STATE, phase: "offline" }],
  ]);
  const terminals: Record<string, unknown> = {
    primary: [summary("a", true), summary("b", false)],
    remote: [summary("c", true)],
    offline: [summary("d", true)],
  };
  return {
    catalogValueAtom: Atom.make({
      isReady: true,
      entries: new Map([
        ["primary", { target: target("primary", "Local", true) }],
        ["remote", { target: target("remote", " Build box ", false) }],
        ["offline", { target: target("offline", "", false) }],
      ]),
    }),
    primaryEnvironmentIdAtom: Atom.make("primary"),
    connectionStateAtom: (id: string) => Atom.make(states.get(id)!),
    serverConfigValueAtom: () => Atom.make(null),
    orchestrationEnvironment: { threadSearch: () => Atom.make(Result.initial()) },
    terminalEnvironment: {
      metadata: (input: { environmentId: string }) => Atom.make(Result.success(terminals[input.environmentId])),
    },
  } as unknown as AppAtomSets;
};

describe("the palette's sources", () => {
  const atoms = fakeAtoms();
  const sources = paletteSourcesFor(atoms);
  const registry = Registry.make();

  it("names and presents every catalogued environment", () => {
    expect(registry.get(sources.environmentsAtom).map((environment) => [environment.environmentId, environment.label, environment.isPrimary, environment.isConnected, environment.statusText])).toEqual([
      ["primary", "This device", true, true, "Connected"],
      ["remote", "Build box", false, true, "Connected"],
      ["offline", "offline", false, false, "Offline"],
    ]);
  });

  it("marks the threads whose terminal runs a subprocess, on connected environments only", () => {
    expect([...registry.get(sources.runningTerminalThreadsAtom)].sort()).toEqual(
      [runningTerminalThreadKey("primary", "a"), runningTerminalThreadKey("remote", "c")].sort(),
    );
  });

  it("is made once per atom set", () => {
    expect(paletteSourcesFor(atoms)).toBe(sources);
  });
});

const bootstrap = (id: string) => ({ id, label: id, httpBaseUrl: "http://127.0.0.1:1/", wsBaseUrl: "ws://127.0.0.1:1/" });
const bearer = (connectionId: string): ConnectionTarget => ({ _tag: "BearerConnectionTarget", environmentId: "e", label: "E", connectionId });

describe("the desktop instance of a palette environment", () => {
  afterEach(() => {
    delete (globalThis as { desktopBridge?: unknown }).desktopBridge;
  });

  it("is the backend id of a desktop-local backend the shell reports running, and nothing otherwise", () => {
    (globalThis as { desktopBridge?: unknown }).desktopBridge = { getLocalEnvironmentBootstraps: () => [bootstrap("primary"), bootstrap("wsl:Ubuntu")] };
    expect(desktopInstanceIdOf(bearer("local:wsl:Ubuntu"))).toBe("wsl:Ubuntu");
    // a backend the shell no longer runs, a saved remote and the primary have none
    expect(desktopInstanceIdOf(bearer("local:wsl:Debian"))).toBeNull();
    expect(desktopInstanceIdOf(bearer("bearer:remote"))).toBeNull();
    expect(desktopInstanceIdOf({ _tag: "PrimaryConnectionTarget", environmentId: "p", label: "P", httpBaseUrl: "http://x/", wsBaseUrl: "ws://x/" })).toBeNull();
  });
});
