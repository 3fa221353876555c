// Generating one theme palette: the 57 colour roles of one appearance from a canvas and an accent seed, contrast
// solving and the OKLCH lightness solve of the two status foregrounds included, plus the action colour trio (what
// the library does for each theme and appearance on first use). Goal: well inside one 16.7 ms frame.
//
// Run from the repository root:  npx vitest bench --run --config bench/web/vitest.config.ts bench/web/themePalette.bench.ts
import { bench, describe } from "vitest";
import { createManagedThemeColors, themeActionColors } from "../../apps/web/src/state/theme/themePalette.logic.ts";

describe("theme palette", () => {
  bench("one palette (light slot, grove seeds)", () => {
    createManagedThemeColors("light", "#eef5ef", "#1f6b3f");
    themeActionColors("#8a6a14");
  });
  bench("one palette (dark slot, ember seeds)", () => {
    createManagedThemeColors("dark", "#120604", "#ff7a3d");
    themeActionColors("#ffb454");
  });
});
