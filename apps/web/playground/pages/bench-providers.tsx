import { Atom } from "@effect-atom/atom";
import { DEFAULT_SERVER_SETTINGS, type ServerProvider } from "@kavri/contracts";
import { createSignal, Show } from "solid-js";
import { EnvironmentProviderSettings } from "../../src/features/settings/providers/EnvironmentProviderSettings.tsx";
import { AppAtomRegistryProvider } from "../../src/lib/atomRegistry.tsx";
import type { AppAtomSets } from "../../src/state/appAtoms.ts";
import { AppAtomsProvider } from "../../src/state/appAtomsContext.tsx";

declare global {
  interface Window {
    providersBench?: {
      mount(): Promise<{ script: number; painted: number; cards: number }>;
      expandAll(): Promise<{ painted: number; models: number }>;
      unmount(): void;
    };
  }
}

// Eight Codex instances (the default and seven added ones) reporting 25 models each, 200 in all. Codex only, so
// that no card asks a server for Claude Code's settings or catalog.
const INSTANCES = ["codex", ...Array.from({ length: 7 }, (_, index) => `codex_team_${index + 1}`)];
const providers: ServerProvider[] = INSTANCES.map(
  (instanceId, which) =>
    ({
      instanceId,
      driver: "codex",
      displayName: "Codex",
      enabled: true,
      installed: true,
      version: "0.172.0",
      status: "ready",
      auth: { status: "authenticated", email: `team${which}@example.com`, label: "ChatGPT Pro" },
      checkedAt: new Date().toISOString(),
      slashCommands: [],
      skills: [],
      models: Array.from({ length: 25 }, (_, index) => ({
        slug: `gpt-bench-${which}-${index}`,
        name: `GPT Bench ${which}.${index}`,
        isCustom: false,
        capabilities: { optionDescriptors: [{ type: "select", id: "reasoningEffort", label: "Reasoning", options: [{ id: "low", label: "Low" }] }] },
      })),
    }) as unknown as ServerProvider,
);
// Without Claude's built-in record, Claude has no default row (as on a server that predates it).
const settings = {
  ...DEFAULT_SERVER_SETTINGS,
  providers: { codex: DEFAULT_SERVER_SETTINGS.providers.codex },
  providerInstances: Object.fromEntries(INSTANCES.slice(1).map((id, index) => [id, { driver: "codex", displayName: `Team ${index + 1}`, accentColor: "#16a34a" }])),
};

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));

/** One device's providers list over eight instances, mounted on request so that its first paint can be timed. */
export default function BenchProvidersPage() {
  const [mounted, setMounted] = createSignal(false);
  const providersAtom = Atom.make(providers);
  const configAtom = Atom.make({ settings } as never);
  const empty = new Map<string, Atom.Atom<null>>();
  const atoms = new Proxy({} as AppAtomSets, {
    get: (_target, name) => {
      if (name === "serverProvidersAtom") return () => providersAtom;
      if (name === "serverConfigValueAtom") return () => configAtom;
      if (typeof name !== "string" || !name.endsWith("Atom")) return undefined;
      if (!empty.has(name)) empty.set(name, Atom.make(null));
      return empty.get(name);
    },
  });
  window.providersBench = {
    async mount() {
      const start = performance.now();
      setMounted(true);
      const script = performance.now() - start;
      await nextFrame();
      return { script, painted: performance.now() - start, cards: document.querySelectorAll("[data-slot='provider-instance-card']").length };
    },
    async expandAll() {
      const start = performance.now();
      for (const toggle of document.querySelectorAll<HTMLButtonElement>("[data-slot='provider-instance-card'] button[aria-expanded='false']")) toggle.click();
      await nextFrame();
      return { painted: performance.now() - start, models: document.querySelectorAll("[data-model-slug]").length };
    },
    unmount: () => setMounted(false),
  };
  return (
    <Show when={mounted()} fallback={<p class="p-4 text-sm text-muted-foreground">The page mounts on request.</p>}>
      <AppAtomRegistryProvider>
        <AppAtomsProvider atoms={atoms}>
          <div class="mx-auto max-w-4xl p-6">
            <EnvironmentProviderSettings environmentId="env" label="This machine" access={{ kind: "editable" }} programsEditable statusText="Connected" />
          </div>
        </AppAtomsProvider>
      </AppAtomRegistryProvider>
    </Show>
  );
}
