import { describe, expect, it } from "vitest";
import { terminalFontFromSettings } from "./terminalFont.ts";
import { terminalFontOptions } from "./terminalViewport.logic.ts";

describe("the terminal font from the appearance settings", () => {
  it.each([
    ["the code family without advanced typography", false, "Fira Code", "Iosevka", { family: "Fira Code", size: 13 }],
    ["the terminal family with it", true, "Fira Code", "Iosevka", { family: "Iosevka", size: 13 }],
    ["no family (the surface's default) when the terminal family is empty", true, "Fira Code", "  ", { size: 13 }],
  ])("%s", (_, advanced, code, terminal, expected) => {
    const font = terminalFontFromSettings({ typographyAdvanced: advanced, fontFamilyCode: code, fontFamilyTerminal: terminal, fontSizeTerminal: 13 });
    expect(terminalFontOptions(font.family, font.size)).toEqual(expected);
  });
});
