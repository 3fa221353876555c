import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";

type Fonts = typeof import("./appearanceFonts.ts");

/** A canvas whose text widths depend on the font: "Fira Code" is installed and monospace, "Inter" proportional. */
const fakeCanvas = () => {
  const context = {
    font: "",
    measureText(text: string) {
      const font = this.font;
      const mono = font.includes('"Fira Code"') || (!font.includes("Inter") && /(^|\s)monospace$/.test(font));
      const face = font.includes('"Fira Code"') ? 1.3 : font.includes("Inter") ? 1.1 : 1;
      const width = [...text].reduce((sum, glyph) => sum + (mono ? 10 : "iIl.1 ".includes(glyph) ? 4 : 11) * face, 0);
      return { width: font.includes("serif") && !font.includes("sans") && !font.includes("Fira") && !font.includes("Inter") ? width * 0.9 : width };
    },
  };
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(context as unknown as CanvasRenderingContext2D);
};

const load = async (setup?: () => void): Promise<Fonts> => {
  vi.resetModules();
  setup?.();
  return import("./appearanceFonts.ts");
};

let fonts: Fonts;
beforeAll(async () => {
  fonts = await load(fakeCanvas);
});
afterEach(() => {
  delete (window as { queryLocalFonts?: unknown }).queryLocalFonts;
});

describe("family lists", () => {
  it.each([
    [" Fira Code , monospace, , 'Iosevka'", `"Fira Code", monospace, 'Iosevka'`],
    [" , ,  ", null],
    ['My "Odd" Font', '"My Odd Font"'],
    ['"Already Quoted", serif', '"Already Quoted", serif'],
    ["Menlo", "Menlo"],
  ])("%j normalises to %j", (text, expected) => {
    expect(fonts.cssFontFamilies(text)).toBe(expected);
  });
});

describe("writing the font variables", () => {
  const base = { sans: "", code: "", composer: "", sizeInterface: 16, sizePrompt: 14, sizeCode: 13, smoothing: true };
  const root = () => document.documentElement;

  it("follows a custom family with the whole default stack, and removes the variable when it is cleared", () => {
    fonts.applyAppearanceFontVariables(root(), { ...base, sans: "Fira Code", composer: "Iosevka" });
    expect(root().style.getPropertyValue("--font-sans")).toBe(`"Fira Code", ${fonts.DEFAULT_SANS_FONT_STACK}`);
    expect(root().style.getPropertyValue("--font-composer")).toBe("Iosevka, var(--font-sans)");
    expect(root().style.getPropertyValue("-webkit-font-smoothing")).toBe("antialiased");
    fonts.applyAppearanceFontVariables(root(), { ...base, smoothing: false });
    expect(root().style.getPropertyValue("--font-sans")).toBe("");
    expect(root().style.getPropertyValue("--font-composer")).toBe("");
    expect(root().style.getPropertyValue("-webkit-font-smoothing")).toBe("");
  });

  it.each([
    [25, "20px"],
    [12.6, "13px"],
    [Number.NaN, "16px"],
    [3, "12px"],
  ])("interface size %s writes the root font size %s", (size, written) => {
    fonts.applyAppearanceFontVariables(root(), { ...base, sizeInterface: size, sizeCode: 40 });
    expect(root().style.fontSize).toBe(written);
    expect(root().style.getPropertyValue("--font-size-code")).toBe("18px");
    expect(root().style.getPropertyValue("--diffs-font-size")).toBe("18px");
  });

  it("gives the terminal its own family only in the Advanced view", () => {
    expect(fonts.resolveTerminalFontPreference({ advanced: true, code: "Fira Code", terminal: "" })).toBe("");
    expect(fonts.resolveTerminalFontPreference({ advanced: false, code: "Fira Code", terminal: "Iosevka" })).toBe("Fira Code");
  });
});

describe("measuring", () => {
  it.each([
    ["monospace", true, true],
    ["", false, true],
    ["Fira Code", true, true],
    ["Inter", true, false],
    ["Not Installed", false, true],
  ])("%j: available %s, monospace %s", (family, available, monospace) => {
    expect(fonts.isFontFamilyAvailable(family)).toBe(available);
    expect(fonts.isMonospaceFamily(family)).toBe(monospace);
  });

  it("never blocks a font where nothing can be measured", async () => {
    const blind = await load(() => vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null));
    expect(blind.isFontFamilyAvailable("Fira Code")).toBe(false);
    expect(blind.isMonospaceFamily("Inter")).toBe(true);
    expect(blind.acceptsFontFamily("", true)).toBe(true);
  });
});

describe("the picker rules", () => {
  it("lists the default entry first for an empty query and hides it for a search", () => {
    const families = ["Fira Code", "Inter", "JetBrains Mono"];
    expect(fonts.fontPickerItems(families, "  ")).toEqual([fonts.DEFAULT_FONT_VALUE, ...families]);
    expect(fonts.fontPickerItems(families, " MONO")).toEqual(["JetBrains Mono"]);
    expect(fonts.pickerFamilies({ status: "granted", families: ["Fira Code", "Inter"] }, true)).toEqual(["Fira Code"]);
    expect(fonts.pickerFamilies({ status: "unavailable" }, false)).toEqual([]);
  });

  it.each([
    ["", "Inter", true, false, "emptying returns to the default"],
    ["Not Installed", "", false, true, "a family that does not render is refused"],
    ["Inter", "", false, true, "a proportional family is refused for code"],
    ["Inter", "", true, false, "a proportional family is taken for the interface"],
    ["Fira Code", "", true, true, "an installed monospace family is taken"],
  ])("%j over %j: accepted %s (monospace %s): %s", (candidate, _committed, accepted, mono) => {
    expect(fonts.acceptsFontFamily(candidate, mono)).toBe(accepted);
  });

  it.each([
    ["Not Installed", "", true, true],
    ["Not Installed", "", false, false],
    ["  ", "Inter", true, false],
    [" Inter ", "Inter", true, false],
  ])("draft %j over %j settled %s is rejected: %s", (pending, committed, settled, rejected) => {
    expect(fonts.isFontDraftRejected(pending, committed, settled)).toBe(rejected);
  });
});

describe("installed families", () => {
  it("answers unsupported without the Local Font Access call, and stays unavailable", async () => {
    const plain = await load();
    expect(plain.readFontEnumerationState()).toEqual({ status: "unavailable" });
    await expect(plain.queryInstalledFontFamilies()).resolves.toEqual({ families: [], status: "unsupported" });
  });

  it("sorts the families once each, drops system faces, and tells every listener", async () => {
    const query = vi.fn(async () => [{ family: "Zed Mono" }, { family: ".SF NS" }, { family: "Arial" }, { family: "Zed Mono" }]);
    const store = await load(() => Object.assign(window, { queryLocalFonts: query }));
    expect(store.readFontEnumerationState()).toEqual({ status: "unknown" });
    const heard = vi.fn();
    store.subscribeToFontEnumeration(heard);
    await Promise.all([store.discoverInstalledFonts(), store.discoverInstalledFonts()]);
    expect(store.readFontEnumerationState()).toEqual({ status: "granted", families: ["Arial", "Zed Mono"] });
    expect(query).toHaveBeenCalledTimes(1);
    expect(heard).toHaveBeenCalledTimes(1);
  });

  it("keeps the plain inputs for the page's life after a refusal", async () => {
    const query = vi.fn(async () => [] as Array<{ family: string }>);
    const store = await load(() => Object.assign(window, { queryLocalFonts: query }));
    await store.discoverInstalledFonts();
    expect(store.readFontEnumerationState()).toEqual({ status: "unavailable" });
    query.mockResolvedValue([{ family: "Arial" }]);
    await store.discoverInstalledFonts();
    expect(store.readFontEnumerationState()).toEqual({ status: "unavailable" });
  });
});
