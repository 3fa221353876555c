import { Atom, Registry } from "@effect-atom/atom";
import type { EditorId } from "@kavri/contracts";
import { cleanup, render } from "@solidjs/testing-library";
import { Exit } from "effect";
import { afterEach, describe, expect, it } from "vitest";
import { AppAtomRegistryProvider } from "../lib/atomRegistry.tsx";
import { AppAtomsProvider } from "../state/appAtomsContext.tsx";
import { settingsStore } from "../state/clientSettingsStore.ts";
import { updateClientSettings } from "../state/settingsAccessors.ts";
import { createOpenKeybindingsFile } from "./openKeybindingsFile.ts";

const PATH = "/home/ada/.kavricode/keybindings.json";

const setup = (options: { readonly primary?: string | null; readonly path?: string | null; readonly editors: ReadonlyArray<EditorId> }) => {
  const opened: unknown[] = [];
  const atoms = {
    primaryEnvironmentIdAtom: Atom.make(options.primary === undefined ? "env-1" : options.primary),
    primaryServerKeybindingsConfigPathAtom: Atom.make(options.path === undefined ? PATH : options.path),
    primaryServerAvailableEditorsAtom: Atom.make(options.editors),
    editorEnvironment: {
      openInEditor: {
        label: "open-in-editor",
        run: async (_registry: Registry.Registry, args: unknown) => {
          opened.push(args);
          return Exit.succeed(undefined);
        },
      },
    },
  };
  let open!: () => Promise<void>;
  render(() => (
    <AppAtomRegistryProvider registry={Registry.make()}>
      <AppAtomsProvider atoms={atoms as never}>
        {(() => {
          open = createOpenKeybindingsFile();
          return null;
        })()}
      </AppAtomsProvider>
    </AppAtomRegistryProvider>
  ));
  return { open: () => open(), opened };
};

afterEach(() => {
  cleanup();
  updateClientSettings({ preferredEditor: null } as never);
});

describe("opening keybindings.json", () => {
  it("uses the preferred editor among the primary's editors, not the first one found", async () => {
    updateClientSettings({ preferredEditor: "vscode" } as never);
    const { open, opened } = setup({ editors: ["cursor", "vscode"] });
    await open();
    expect(opened).toEqual([{ environmentId: "env-1", input: { cwd: PATH, editor: "vscode" } }]);
  });

  it("remembers the first available editor when none was chosen", async () => {
    const { open, opened } = setup({ editors: ["cursor", "vscode"] });
    await open();
    expect(opened).toEqual([{ environmentId: "env-1", input: { cwd: PATH, editor: "cursor" } }]);
    expect(settingsStore.getClientSettings().preferredEditor).toBe("cursor");
  });

  it.each([
    ["no primary", { primary: null, editors: ["vscode"] as EditorId[] }],
    ["no configuration", { path: null, editors: ["vscode"] as EditorId[] }],
    ["no editor", { editors: [] as EditorId[] }],
  ])("does nothing with %s", async (_name, options) => {
    const { open, opened } = setup(options);
    await open();
    expect(opened).toEqual([]);
  });
});
