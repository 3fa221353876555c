import { environmentScopesOver } from "../../../testing/environmentScopes.ts";
import { Atom, Registry } from "@effect-atom/atom";
import { AVAILABLE_CONNECTION_STATE, type EnvironmentPresentation, type EnvironmentStateRuntime, type ServerUpdateState } from "@kavri/client-runtime";
import type { ServerConfig, ServerSelfUpdateCapability } from "@kavri/contracts";
import { render } from "solid-js/web";
import { afterEach, describe, expect, it } from "vitest";
import { AppAtomRegistryProvider } from "../../../lib/atomRegistry.tsx";
import { APP_VERSION } from "../../../lib/branding.ts";
import { createAppAtomSets, type CatalogValue } from "../../../state/appAtoms.ts";
import { AppAtomsProvider } from "../../../state/appAtomsContext.tsx";
import { createAddEnvironmentForm } from "./addEnvironmentForm.ts";
import { RemoteEnvironmentsSection } from "./RemoteEnvironmentsSection.tsx";
import { PrimaryServerUpdateRow } from "./serverUpdateRows.tsx";

// a pre-release of this interface's own version is older than it
const OLDER = `${APP_VERSION}-rc.1`;

interface Server {
  readonly version: string;
  readonly capability: ServerSelfUpdateCapability | null;
  readonly update: ServerUpdateState;
}

const config = (server: Server) => ({ environment: { serverVersion: server.version, capabilities: { serverSelfUpdate: server.capability } } }) as unknown as ServerConfig;

let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  document.body.innerHTML = "";
});

function mount(servers: Readonly<Record<string, Server>>, view: () => unknown) {
  const atoms = createAppAtomSets({
    runtime: { environments: environmentScopesOver() } as unknown as EnvironmentStateRuntime,
    catalogValueAtom: Atom.make<CatalogValue>({ isReady: true, entries: new Map() }),
    connectionStateAtom: () => Atom.make({ ...AVAILABLE_CONNECTION_STATE, desired: true, phase: "connected" as const }),
    serverConfigValueAtom: (id) => Atom.make(id && servers[id] ? config(servers[id]) : null),
    serverEnvironment: {
      updateSettings: undefined as never,
      updateStateAtom: (id: string) => Atom.make<ServerUpdateState>(servers[id]?.update ?? { status: "idle" }),
    } as never,
  });
  const host = document.createElement("div");
  document.body.append(host);
  dispose = render(
    () => (
      <AppAtomRegistryProvider registry={Registry.make()}>
        <AppAtomsProvider atoms={atoms}>{view() as never}</AppAtomsProvider>
      </AppAtomRegistryProvider>
    ),
    host,
  );
}

const idle: ServerUpdateState = { status: "idle" };
const running: ServerUpdateState = { status: "running", stage: "resuming", fromVersion: OLDER, targetVersion: APP_VERSION };
const failed: ServerUpdateState = { ...running, status: "failed", message: "The server did not come back." };
const text = () => document.body.textContent ?? "";
const buttons = () => [...document.querySelectorAll("button")].map((button) => button.textContent?.trim());

describe("this backend's server update row", () => {
  it.each([
    ["older, self-updating", { version: OLDER, capability: "respawn", update: idle }, "Server update available", "Update to match this client.", ["Update & restart"]],
    ["older, by hand", { version: OLDER, capability: null, update: idle }, "Server update available", "Update to match this client.", ["Copy update command"]],
    ["updating", { version: OLDER, capability: "respawn", update: running }, "Updating server", "Restarting…", []],
    ["failed", { version: OLDER, capability: "respawn", update: failed }, "Update failed", "The server did not come back.", ["Retry update"]],
    ["updating after the versions met", { version: APP_VERSION, capability: "respawn", update: running }, "Updating server", "Restarting…", []],
  ] as const)("%s", (_name, server, title, line, actions) => {
    mount({ primary: server }, () => <PrimaryServerUpdateRow environmentId="primary" serverLabel="Workstation" />);
    expect(text()).toContain(title);
    expect(text()).toContain(line);
    expect(buttons()).toEqual(actions);
  });

  it("is absent while the versions match, and for an older server that the desktop updates itself", () => {
    for (const server of [
      { version: APP_VERSION, capability: "respawn", update: idle },
      { version: OLDER, capability: "desktop-managed", update: idle },
    ] as const) {
      mount({ primary: server }, () => <PrimaryServerUpdateRow environmentId="primary" serverLabel={null} />);
      expect(document.querySelector("[data-slot='settings-row']")).toBeNull();
      dispose?.();
      document.body.innerHTML = "";
    }
  });
});

const saved = (environmentId: string, label: string, phase: string, error?: string) =>
  ({
    entry: { target: { _tag: "BearerConnectionTarget", environmentId, label, connectionId: `c-${environmentId}` } },
    connection: { phase, error, traceId: undefined },
    serverConfig: null,
  }) as unknown as EnvironmentPresentation;

describe("a saved environment's server update", () => {
  const section = (presentations: EnvironmentPresentation[]) => () => (
    <RemoteEnvironmentsSection presentations={presentations} form={createAddEnvironmentForm()} catalog={{ retryNow: async () => undefined, remove: async () => undefined, updateBearer: async () => undefined }} />
  );
  const row = (index: number) => document.querySelectorAll<HTMLElement>("[data-testid='saved-environment-row']")[index]!;
  const rowButtons = (index: number) => [...row(index).querySelectorAll("button")].map((button) => button.textContent?.trim()).filter((text) => text !== "");

  it("an older server offers Update & restart beside Disconnect; a current one only Disconnect", () => {
    mount(
      { a: { version: OLDER, capability: "boot-service", update: idle }, b: { version: APP_VERSION, capability: "boot-service", update: idle } },
      section([saved("a", "Alpha", "connected"), saved("b", "Beta", "connected")]),
    );
    expect(row(0).textContent).toContain("Server update available");
    expect(rowButtons(0)).toEqual(["Update & restart", "Disconnect"]);
    expect(row(1).textContent).not.toContain("Server update available");
    expect(rowButtons(1)).toEqual(["Disconnect"]);
  });

  it("while the restarted server is awaited its connection error stays quiet and no update is offered; a failure offers Retry", () => {
    mount(
      { a: { version: OLDER, capability: "respawn", update: running }, b: { version: OLDER, capability: "respawn", update: failed } },
      section([saved("a", "Alpha", "reconnecting", "socket closed"), saved("b", "Beta", "error", "socket closed")]),
    );
    expect(row(0).textContent).toContain("Restarting…");
    expect(row(0).textContent).not.toContain("socket closed");
    expect(rowButtons(0)).toEqual(["Remove", "Connecting…"]);
    expect(row(1).textContent).toContain("The server did not come back.");
    expect(row(1).textContent).toContain("socket closed");
    expect(rowButtons(1)[0]).toBe("Retry update");
  });
});
