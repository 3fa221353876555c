// The boot page paints the stored theme before the app's code arrives, from its own copy of the seeds; the copy must
// draw exactly what the generated palettes draw, or the splash would flash other colours than the app.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { describe, expect, it } from "vitest";
import { getThemeLibrary, getThemeModes } from "./themePalette.logic.ts";

const bootPalettes = (): Record<string, Record<string, Record<string, string>>> => {
  const html = readFileSync(join(dirname(import.meta.filename), "../../../index.html"), "utf8");
  const match = /var palettes = (\{[\s\S]*?\n {8}\});/.exec(html);
  if (!match) throw new Error("the boot script's palettes were not found");
  return new Function(`return ${match[1]};`)() as Record<string, Record<string, Record<string, string>>>;
};

describe("the boot page's splash colours", () => {
  it("equal the generated palettes of every theme and appearance", () => {
    const boot = bootPalettes();
    const library = getThemeLibrary();
    expect(Object.keys(boot)).toEqual(library.map((theme) => theme.id));
    for (const theme of library) {
      for (const mode of getThemeModes(theme)) {
        const colors = theme.variants?.[mode] ?? theme.colors;
        expect({ theme: theme.id, mode, ...boot[theme.id]![mode] }).toEqual({
          theme: theme.id,
          mode,
          background: colors.canvas,
          foreground: colors.text,
          accent: colors.accent,
          chrome: colors.chrome,
        });
      }
    }
  });
});
