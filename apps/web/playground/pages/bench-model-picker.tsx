import { createSignal } from "solid-js";
import { ProviderModelPicker } from "../../src/features/modelPicker/ProviderModelPicker.tsx";
import type { ModelFavoriteRecord } from "../../src/features/modelPicker/modelPicker.logic.ts";
import type { ProviderInstanceEntry } from "../../src/features/modelPicker/providerInstanceEntries.ts";
import type { AppModelOption } from "../../src/features/modelPicker/providerModels.ts";

// The model picker over 1,000 models in four instances for the picker benchmark (bench/web/modelPicker.browser-bench.ts).
const INSTANCES = [
  { instanceId: "claudeAgent", driverKind: "claudeAgent", displayName: "Claude" },
  { instanceId: "codex", driverKind: "codex", displayName: "Codex" },
  { instanceId: "codex_work", driverKind: "codex", displayName: "Work Codex", accentColor: "#3b82f6" },
  { instanceId: "router", driverKind: "openrouter", displayName: "Router" },
] as const;
const VENDORS = ["Meta", "Mistral", "Qwen", "DeepSeek", "Google", "Cohere"];

const entries: ProviderInstanceEntry[] = INSTANCES.map((instance) => ({
  ...instance,
  enabled: true,
  installed: true,
  isAvailable: true,
  status: "ready",
  isDefault: instance.instanceId === instance.driverKind,
  snapshot: {} as ProviderInstanceEntry["snapshot"],
  models: [],
}));
const options = new Map<string, AppModelOption[]>(
  INSTANCES.map((instance, which) => [
    instance.instanceId,
    Array.from({ length: 250 }, (_, index): AppModelOption => {
      const vendor = VENDORS[(index + which) % VENDORS.length]!;
      return {
        slug: `${vendor.toLowerCase()}/model-${which}-${index}`,
        name: `${vendor}: Model ${which}.${index} ${index % 3 === 0 ? "Instruct" : "Chat"}`,
        shortName: `Model ${which}.${index}`,
        subProvider: vendor,
        isCustom: false,
        ...(index % 25 === 24 ? { isLegacy: true } : {}),
      };
    }),
  ]),
);

export default function BenchModelPickerPage() {
  const [favorites, setFavorites] = createSignal<ModelFavoriteRecord[]>([]);
  const [model, setModel] = createSignal({ instanceId: "claudeAgent", slug: options.get("claudeAgent")![0]!.slug });
  return (
    <div class="p-4">
      <ProviderModelPicker
        activeInstanceId={model().instanceId}
        model={model().slug}
        lockedProvider={null}
        instanceEntries={entries}
        modelOptionsByInstance={options}
        onInstanceModelChange={(instanceId, slug) => setModel({ instanceId, slug })}
        favorites={favorites()}
        onFavoritesChange={setFavorites}
        triggerTestId="bench-model-picker-trigger"
      />
    </div>
  );
}
