import { bench, describe } from "vitest";
import { searchSettings, SETTINGS_SEARCH_ITEMS } from "../../apps/web/src/features/settings/layout/settingsCatalog.ts";

// The settings sidebar's search, one keystroke at a time over the whole catalogue (44 settings), as a user types
// a query with blanks, capitals and an accent; and the first keystroke over a list whose titles are not yet folded.
const typed = "  Thème   OPACITY font smoothing";
let step = 0;

describe(`settings search, ${SETTINGS_SEARCH_ITEMS.length} settings`, () => {
  bench("one keystroke over the catalogue", () => {
    step = (step % typed.length) + 1;
    searchSettings(typed.slice(0, step));
  });
  bench("first keystroke over a fresh list (titles not yet folded)", () => {
    const fresh = SETTINGS_SEARCH_ITEMS.map((item) => ({ ...item }));
    searchSettings("f", fresh);
  });
});
