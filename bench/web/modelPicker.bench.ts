import { bench, describe } from "vitest";
import {
  buildModelPickerFilteredItemKeys,
  buildModelPickerLegacySection,
  filterModelPickerItems,
  visibleModelPickerItems,
  type ModelPickerItem,
} from "../../apps/web/src/features/modelPicker/modelPicker.logic.ts";

// The picker's rows for one keystroke over 1,000 models in four instances: scoring, sorting and the list keys.
const vendors = ["Meta", "Mistral", "Qwen", "DeepSeek", "Google", "Cohere"];
const instances = ["claudeAgent", "codex", "codex_work", "router"];
const items: ModelPickerItem[] = instances.flatMap((instanceId, which) =>
  Array.from({ length: 250 }, (_, index) => ({
    slug: `${vendors[index % 6]!.toLowerCase()}/model-${which}-${index}`,
    name: `${vendors[index % 6]}: Model ${which}.${index} ${index % 3 === 0 ? "Instruct" : "Chat"}`,
    shortName: `Model ${which}.${index}`,
    subProvider: vendors[index % 6]!,
    instanceId,
    driverKind: instanceId.startsWith("codex") ? "codex" : instanceId,
    instanceDisplayName: instanceId,
  })),
);
const favorites = new Set(["codex:meta/model-1-0", "router:qwen/model-3-2"]);
const query = "mistral chat 2";
let step = 0;

const rows = (searchText: string, selection: string) => {
  const filtered = filterModelPickerItems({ items, searchText, selection, favorites, instanceOrder: instances });
  const section = buildModelPickerLegacySection(filtered, searchText.trim() !== "", selection, new Set());
  return buildModelPickerFilteredItemKeys(visibleModelPickerItems(filtered, section), section);
};

describe("model picker rows, 1,000 models", () => {
  bench("one keystroke of a search", () => {
    step = (step % query.length) + 1;
    rows(query.slice(0, step), "codex");
  });
  // the rows keep their last answer: alternating instances builds them every time, the same one again reuses them
  let which = 0;
  bench("opening on an instance (no search), lists built", () => {
    which = 1 - which;
    rows("", which === 0 ? "codex" : "router");
  });
  bench("opening again over the same lists", () => {
    rows("", "codex");
  });
});
