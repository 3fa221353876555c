import { describe, expect, it } from "vitest";
import { getThemeDefinition } from "../../../state/theme/themePalette.logic.ts";
import {
  STANDARD_PREVIEW,
  cardTiltVariables,
  colorSchemeTileColors,
  createAdvancedTargetLatch,
  createTerminalPreviewEcho,
  fontSizeOptions,
  galleryCardColors,
  parseFontSize,
  previewTerminalFont,
  selectedThemeCardId,
  settingsSliderFill,
} from "./appearanceSettings.logic.ts";

describe("theme previews", () => {
  it("shows each half of a mix in the system tile and selects the preference's card", () => {
    const halves = { dark: "iris" };
    expect(colorSchemeTileColors("grove", halves, "dark")).toEqual(galleryCardColors(getThemeDefinition("iris")!, "dark"));
    expect(colorSchemeTileColors("grove", halves, "light")).toEqual(galleryCardColors(getThemeDefinition("grove")!, "light"));
    expect(selectedThemeCardId("grove")).toBe("grove");
  });

  it("uses the standard look and selects no card for the plain modes", () => {
    expect(selectedThemeCardId("system")).toBeNull();
    expect(colorSchemeTileColors("system", null, "dark")).toEqual(STANDARD_PREVIEW.dark);
    expect(colorSchemeTileColors("light", null, "light")).toEqual(STANDARD_PREVIEW.light);
  });
});

describe("small helpers", () => {
  it("tilts toward the pointer", () => {
    expect(cardTiltVariables(1, 0)).toEqual({ "--tilt-x": "5.00deg", "--tilt-y": "5.00deg", "--glare-x": "100.0%", "--glare-y": "0.0%", "--glare-o": "1" });
    expect(cardTiltVariables(0.25, 0.75)["--tilt-x"]).toBe("-2.50deg");
  });

  it("fills the slider by the value's place in the range", () => {
    expect(settingsSliderFill(80, 40, 100)).toEqual({ "--settings-slider-progress": `${(40 / 60) * 100}%`, "--settings-slider-fill-offset": `${0.5 - 40 / 60}rem` });
    expect(settingsSliderFill(40, 40, 100)["--settings-slider-progress"]).toBe("0%");
  });

  it.each([
    ["14", 14],
    [" 20 ", 20],
    ["21", null],
    ["12.5", null],
    ["abc", null],
    ["", null],
  ])("size %j", (text, value) => {
    expect(parseFontSize(text, 12, 20)).toBe(value);
  });

  it("lists every whole size and names the terminal's own face for an empty family", () => {
    expect(fontSizeOptions(8, 11)).toEqual([8, 9, 10, 11]);
    expect(previewTerminalFont("  Fira Code ", 13)).toEqual({ family: "Fira Code", size: 13 });
    expect(previewTerminalFont(" ", 13)).toEqual({ family: null, size: 13 });
  });
});

describe("search jumps into the Advanced view", () => {
  it("opens once per new target, and font smoothing only on a Mac", () => {
    const latch = createAdvancedTargetLatch(false);
    expect(latch("terminal-font")).toBe(true);
    expect(latch("terminal-font")).toBe(false);
    expect(latch("interface-font")).toBe(false);
    expect(latch("font-smoothing")).toBe(false);
    expect(latch("prompt-font")).toBe(true);
    expect(createAdvancedTargetLatch(true)("font-smoothing")).toBe(true);
  });
});

describe("terminal preview echo", () => {
  const run = (...inputs: string[]) => {
    const written: string[] = [];
    const echo = createTerminalPreviewEcho((data) => written.push(data));
    for (const input of inputs) echo(input);
    return written;
  };

  it("never erases the prompt and prints nothing for arrow keys", () => {
    expect(run("\u007f", "\u001b[A", "ab", "\u007f", "\u007f", "\u007f")).toEqual(["a", "b", "\b \b", "\b \b"]);
  });

  it("starts a fresh line on Enter and drops control characters", () => {
    const written = run("x\u0007", "\r", "\u007f");
    expect(written[0]).toBe("x");
    expect(written[1]).toMatch(/^\r\n/);
    expect(written).toHaveLength(2);
  });
});
