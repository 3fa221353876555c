import { Atom } from "@effect-atom/atom";
import type { KeybindingRule } from "@kavri/contracts";
import { compileResolvedKeybindingsConfig, DEFAULT_KEYBINDINGS } from "@kavri/shared/keybindings";
import { createSignal, Show } from "solid-js";
import { KeybindingsSettingsPanel } from "../../src/features/settings/keybindings/KeybindingsSettingsPanel.tsx";
import { AppAtomRegistryProvider } from "../../src/lib/atomRegistry.tsx";
import type { AppAtomSets } from "../../src/state/appAtoms.ts";
import { AppAtomsProvider } from "../../src/state/appAtomsContext.tsx";

declare global {
  interface Window {
    keybindingsBench?: { mount(): Promise<{ script: number; painted: number; rows: number }>; unmount(): void };
  }
}

// A full list: the built-in rules followed by project script rules and custom chords, 256 in all (the most a
// keybindings.json may hold), some of them sharing chords so that conflicts are worked out too.
const MODIFIERS = ["mod", "mod+shift", "mod+alt", "mod+alt+shift", "ctrl+alt"];
const KEYS = "abcdefghijklmnopqrstuvwxyz".split("");
const extra: KeybindingRule[] = Array.from({ length: 256 - DEFAULT_KEYBINDINGS.length }, (_, index) => {
  const key = `${MODIFIERS[index % MODIFIERS.length]}+${KEYS[Math.floor(index / MODIFIERS.length) % KEYS.length]}`;
  const when = index % 3 === 0 ? "terminalFocus" : index % 3 === 1 ? "!terminalFocus && previewOpen" : undefined;
  const command = index % 2 === 0 ? `script.task-${index}.run` : "chat.new";
  return (when === undefined ? { key, command } : { key, command, when }) as KeybindingRule;
});
const RULES = compileResolvedKeybindingsConfig([...DEFAULT_KEYBINDINGS, ...extra]);

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));

/** The keybindings page over 256 rules, mounted on request so that its first paint can be timed. */
export default function BenchKeybindingsPage() {
  const [mounted, setMounted] = createSignal(false);
  const keybindings = Atom.make(RULES);
  const path = Atom.make<string | null>("/home/me/.kavricode/keybindings.json");
  const empty = new Map<string, Atom.Atom<null>>();
  const atoms = new Proxy({} as AppAtomSets, {
    get: (_target, name) => {
      if (name === "primaryServerKeybindingsAtom") return keybindings;
      if (name === "primaryServerKeybindingsConfigPathAtom") return path;
      if (typeof name !== "string" || !name.endsWith("Atom")) return undefined;
      if (!empty.has(name)) empty.set(name, Atom.make(null));
      return empty.get(name);
    },
  });
  window.keybindingsBench = {
    async mount() {
      const start = performance.now();
      setMounted(true);
      const script = performance.now() - start;
      await nextFrame();
      return { script, painted: performance.now() - start, rows: document.querySelectorAll("[data-slot='keybinding-row']").length };
    },
    unmount: () => setMounted(false),
  };
  return (
    <Show when={mounted()} fallback={<p class="p-4 text-sm text-muted-foreground">The page mounts on request.</p>}>
      <AppAtomRegistryProvider>
        <AppAtomsProvider atoms={atoms}>
          <div class="mx-auto max-w-4xl p-6">
            <KeybindingsSettingsPanel
              searchTarget={{ targetId: null, onTargetHandled: () => undefined }}
              environmentId="env"
              openInPreferredEditor={async () => ({ kind: "success" })}
            />
          </div>
        </AppAtomsProvider>
      </AppAtomRegistryProvider>
    </Show>
  );
}
