import { createEnvironmentSessionAtoms, createServerEnvironmentAtoms, type EnvironmentPresentation } from "@kavri/client-runtime";
import { FakeEnvironments, FakeScope, FakeSession, flush, runtimeWith } from "@kavri/client-runtime/state/testSupport";
import { WS_METHODS } from "@kavri/contracts";
import { createSignal } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { AppAtomRegistryProvider } from "../../../lib/atomRegistry.tsx";
import { AppAtomsProvider } from "../../../state/appAtomsContext.tsx";
import { toastManager } from "../../../ui/toast/toast.ts";
import { ProviderSessionImport, type ListedStoredSession, type SessionImportCalls } from "./ProviderSessionImport.tsx";
import type { StoredSessionImportResult } from "./sessionImport.logic.ts";

const presentation = (environmentId: string, label: string) =>
  ({ entry: { target: { _tag: "PrimaryConnectionTarget", environmentId, label } }, connection: { phase: "connected" }, serverConfig: null }) as unknown as EnvironmentPresentation;

const stored = (overrides: Partial<ListedStoredSession> = {}): ListedStoredSession => ({
  providerInstanceId: "claudeAgent",
  provider: "claudeAgent",
  providerSessionId: "s-1",
  title: "Fix the login redirect",
  preview: "The redirect now keeps the query.",
  cwd: "/work/demo",
  model: null,
  createdAt: "2026-12-01T10:00:00.000Z",
  updatedAt: null,
  messageCount: 2,
  importedThreadId: null,
  ...overrides,
});

let toasts: Array<{ title: unknown; description: unknown }> = [];
let stopListening: (() => void) | undefined;
let dispose: (() => void) | undefined;
beforeEach(() => {
  toasts = [];
  stopListening = toastManager.listen((event) => {
    if (event.action === "add") toasts.push({ title: event.options.title, description: event.options.description });
  });
});
afterEach(() => {
  stopListening?.();
  dispose?.();
  document.body.innerHTML = "";
});

const settle = () => new Promise<void>((done) => setTimeout(done, 0));
const section = () => document.body;
const buttonNamed = (label: string) => [...section().querySelectorAll<HTMLButtonElement>("button")].find((entry) => entry.textContent?.trim() === label);

function mount(options: { sessions: ListedStoredSession[]; models: Array<{ slug: string; isDefault?: boolean }>; answers: StoredSessionImportResult[]; projects?: Array<{ id: string; title: string }> }) {
  const imports: Array<Parameters<SessionImportCalls["importStored"]>> = [];
  const calls: SessionImportCalls = {
    list: async () => ({ sessions: options.sessions }),
    importStored: async (...args) => {
      imports.push(args);
      return options.answers.shift()!;
    },
  };
  const [projects] = createSignal(options.projects ?? [{ id: "project-1", title: "Demo" }]);
  const [config] = createSignal({ providers: [{ instanceId: "claudeAgent", models: options.models }] });
  const host = document.createElement("div");
  document.body.append(host);
  dispose = render(
    () => <ProviderSessionImport presentations={[presentation("local", "This machine")]} primaryEnvironmentId="local" calls={calls} sources={() => ({ projects, config })} />,
    host,
  );
  return { imports };
}

const scan = async () => {
  buttonNamed("Scan")!.click();
  await settle();
  await settle();
};

describe("importing a stored session", () => {
  it("imports into the chosen project on the provider's default model, then marks the row imported", async () => {
    const { imports } = mount({
      sessions: [stored()],
      models: [{ slug: "claude-haiku" }, { slug: "claude-sonnet-4-5", isDefault: true }],
      answers: [{ threadId: "thread-9", importedMessageCount: 2, alreadyImported: false, continuationAvailable: true }],
    });
    await scan();
    expect(section().textContent).toContain("Fix the login redirect");
    expect(buttonNamed("Rescan")).toBeDefined();
    buttonNamed("Import")!.click();
    await settle();
    await settle();
    expect(imports).toEqual([["local", { providerInstanceId: "claudeAgent", providerSessionId: "s-1", projectId: "project-1", model: "claude-sonnet-4-5" }]]);
    expect(toasts.at(-1)).toEqual({ title: "Session imported", description: "2 messages copied. New prompts resume the native provider session." });
    expect(buttonNamed("Imported")?.disabled).toBe(true);
  });

  it("says so when the server had imported the session before", async () => {
    mount({
      sessions: [stored({ model: "claude-opus-4-6" })],
      models: [],
      answers: [{ threadId: "thread-9", importedMessageCount: 2, alreadyImported: true, continuationAvailable: false }],
    });
    await scan();
    buttonNamed("Import")!.click();
    await settle();
    await settle();
    expect(toasts.at(-1)).toEqual({ title: "Session already imported", description: "2 messages copied as KavriCode history." });
  });

  it("stops with “No model is available” when neither the session nor its provider names a model", async () => {
    const { imports } = mount({ sessions: [stored()], models: [], answers: [] });
    await scan();
    buttonNamed("Import")!.click();
    await settle();
    expect(imports).toEqual([]);
    expect(toasts.at(-1)).toEqual({ title: "No model is available", description: "Refresh this provider before importing its session." });
  });

  it("keeps Import disabled while the environment has no project, and says when a scan finds nothing", async () => {
    mount({ sessions: [stored()], models: [{ slug: "m" }], answers: [], projects: [] });
    await scan();
    expect(buttonNamed("Import")?.disabled).toBe(true);
    dispose?.();
    document.body.innerHTML = "";
    mount({ sessions: [], models: [], answers: [] });
    await scan();
    expect(section().textContent).toContain("No importable Codex or Claude sessions were found in this environment.");
  });
});

describe("importing through the environment's server commands", () => {
  it("scans with the session listing and imports with the import command of the chosen environment", async () => {
    const environments = new FakeEnvironments();
    const session = new FakeSession();
    session.answer = async (method) =>
      method === WS_METHODS.providerSessionsListStored
        ? { sessions: [stored()] }
        : { threadId: "thread-9", importedMessageCount: 2, alreadyImported: false, continuationAvailable: true };
    environments.add(new FakeScope({ environmentId: "local", label: "This machine" })).connect(session);
    const runtime = runtimeWith(environments);
    const server = createServerEnvironmentAtoms(runtime, { initialConfigValueAtom: createEnvironmentSessionAtoms(runtime).initialConfigValueAtom, retryNow: () => undefined });
    const [projects] = createSignal([{ id: "project-1", title: "Demo" }]);
    const [config] = createSignal({ providers: [{ instanceId: "claudeAgent", models: [{ slug: "claude-sonnet-4-5", isDefault: true }] }] });
    const host = document.createElement("div");
    document.body.append(host);
    dispose = render(
      () => (
        <AppAtomRegistryProvider registry={runtime.atoms}>
          <AppAtomsProvider atoms={{ serverEnvironment: server } as never}>
            <ProviderSessionImport presentations={[presentation("local", "This machine")]} primaryEnvironmentId="local" sources={() => ({ projects, config })} />
          </AppAtomsProvider>
        </AppAtomRegistryProvider>
      ),
      host,
    );
    await scan();
    await flush();
    expect(section().textContent).toContain("Fix the login redirect");
    buttonNamed("Import")!.click();
    await flush();
    await settle();
    expect(session.requests).toEqual([
      { method: WS_METHODS.providerSessionsListStored, payload: { limit: 100 } },
      { method: WS_METHODS.providerSessionsImportStored, payload: { providerInstanceId: "claudeAgent", providerSessionId: "s-1", projectId: "project-1", model: "claude-sonnet-4-5" } },
    ]);
    expect(toasts.at(-1)?.title).toBe("Session imported");
  });
});
