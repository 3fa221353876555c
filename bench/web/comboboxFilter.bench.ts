import { bench, describe } from "vitest";
import { filterItems } from "../../apps/web/src/ui/popups/combobox.logic.ts";

// 5,000 picker rows (branch-like names with some accented ones), filtered as a query is typed one key at a time.
const words = ["feature", "fix", "Café", "release", "überarbeitung", "main", "chore", "déploiement", "naïve", "docs"];
const items = Array.from({ length: 5_000 }, (_, index) => ({
  label: `${words[index % words.length]}/${words[(index * 7) % words.length]}-${index}`,
  value: index,
}));
const query = "cafe/rel";
let step = 0;

describe("combobox filtering, 5,000 items", () => {
  bench("one keystroke (default filter, folded case and accents)", () => {
    step = (step % query.length) + 1;
    filterItems({ items, inputValue: query.slice(0, step) });
  });
  bench("first keystroke on a fresh list (item texts not yet folded)", () => {
    const fresh = items.map((item) => ({ label: `${item.label}~${step++}`, value: item.value }));
    filterItems({ items: fresh, inputValue: "c" });
  });
});
