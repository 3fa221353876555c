import { Atom, Registry } from "@effect-atom/atom";
import { DEFAULT_SERVER_SETTINGS, type ServerConfig } from "@kavri/contracts";
import { DEFAULT_RESOLVED_KEYBINDINGS } from "@kavri/shared/keybindings";
import { describe, expect, it } from "vitest";
import { createPrimaryServerAtoms } from "./primaryServerAtoms.ts";

const loaded = (capabilities: Record<string, boolean>) =>
  ({
    environment: { capabilities },
    settings: { marker: "server" },
    keybindings: [],
    availableEditors: ["vscode"],
    keybindingsConfigPath: "/home/me/.kavricode/keybindings.json",
    providers: [],
  }) as unknown as ServerConfig;

const setup = (primary: string | null, configs: Record<string, ServerConfig>) => {
  const registry = Registry.make();
  const atoms = createPrimaryServerAtoms({
    primaryEnvironmentIdAtom: Atom.make(primary),
    configValueAtom: (id) => Atom.make(id === null ? null : (configs[id] ?? null)),
  });
  return { registry, atoms };
};

describe("primary server atoms", () => {
  it("read the defaults without a primary", () => {
    const { registry, atoms } = setup(null, {});
    expect(registry.get(atoms.primaryServerSettingsAtom)).toBe(DEFAULT_SERVER_SETTINGS);
    expect(registry.get(atoms.primaryServerKeybindingsAtom)).toBe(DEFAULT_RESOLVED_KEYBINDINGS);
    expect(registry.get(atoms.primaryServerKeybindingsConfigPathAtom)).toBeNull();
    expect(registry.get(atoms.primaryServerAvailableEditorsAtom)).toEqual([]);
  });

  it("read the primary's loaded configuration", () => {
    const { registry, atoms } = setup("local", { local: loaded({}) });
    expect(registry.get(atoms.primaryServerSettingsAtom)).toEqual({ marker: "server" });
    expect(registry.get(atoms.primaryServerAvailableEditorsAtom)).toEqual(["vscode"]);
  });

  it("read the keybindings of the home environment: a paired browser's server, whose list its page edits", () => {
    const rules = [{ command: "sidebar.toggle", shortcut: { key: "y", metaKey: false, ctrlKey: false, shiftKey: true, altKey: false, modKey: true } }];
    const paired = { ...loaded({}), keybindings: rules } as unknown as ServerConfig;
    const registry = Registry.make();
    const atoms = createPrimaryServerAtoms({
      primaryEnvironmentIdAtom: Atom.make<string | null>(null),
      homeEnvironmentIdAtom: Atom.make<string | null>("paired"),
      configValueAtom: (id) => Atom.make(id === "paired" ? paired : null),
    });
    expect(registry.get(atoms.primaryServerKeybindingsAtom)).toBe(rules);
    expect(registry.get(atoms.primaryServerKeybindingsConfigPathAtom)).toBe("/home/me/.kavricode/keybindings.json");
    expect(registry.get(atoms.primaryServerAvailableEditorsAtom)).toEqual(["vscode"]);
    // what belongs to the desktop's primary alone stays empty
    expect(registry.get(atoms.primaryServerSettingsAtom)).toBe(DEFAULT_SERVER_SETTINGS);
    // the settings its settings pages save there, such as the new-thread defaults, are read from there too
    expect(registry.get(atoms.homeServerSettingsAtom)).toEqual({ marker: "server" });
  });

  it("read each environment's own providers and settings, with or without a primary", () => {
    const paired = { ...loaded({}), providers: [{ instanceId: "claudeAgent" }], settings: { marker: "paired" } } as unknown as ServerConfig;
    const { registry, atoms } = setup(null, { paired });
    expect(registry.get(atoms.primaryServerProvidersAtom)).toEqual([]);
    expect(registry.get(atoms.serverProvidersAtom("paired"))).toEqual([{ instanceId: "claudeAgent" }]);
    expect(registry.get(atoms.serverSettingsAtom("paired"))).toEqual({ marker: "paired" });
    expect(registry.get(atoms.serverProvidersAtom("unloaded"))).toEqual([]);
    expect(registry.get(atoms.serverSettingsAtom("unloaded"))).toBe(DEFAULT_SERVER_SETTINGS);
  });

  it.each([
    ["an unloaded configuration", "pending", false],
    ["an unknown environment", "nowhere", false],
    ["a server declaring it", "current", true],
    ["an older server without the flag", "older", false],
  ])("answers a capability read for %s with %s", (_name, environmentId, expected) => {
    const { registry, atoms } = setup("current", { current: loaded({ threadSnooze: true }), older: loaded({}) });
    expect(registry.get(atoms.environmentSupportsAtom(environmentId, "threadSnooze"))).toBe(expected);
  });
});
