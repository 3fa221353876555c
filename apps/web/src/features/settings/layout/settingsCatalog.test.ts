import { describe, expect, it } from "vitest";
import { searchableSetting, searchSettings, SETTINGS_SEARCH_ITEMS, SETTINGS_SECTION_LABELS, SETTINGS_SECTIONS } from "./settingsCatalog.ts";

const titles = (query: string) => searchSettings(query).map((entry) => entry.title);

describe("settings search", () => {
  it.each([
    ["font", ["Interface font", "Prompt font", "Code font", "Terminal font", "Font smoothing"]],
    ["  GLASS   opacity ", ["Glass opacity"]],
    // accents in the query, and compatibility forms (a full-width letter), match the plain title
    ["thèmes", ["Themes"]],
    ["ＱＬＩＸ status", ["QLIX status bar", "QLIX status density"]],
    ["sync h", ["Sync history"]],
    ["", []],
    ["   \t\n ", []],
    ["no such setting", []],
  ] as const)("%j finds %j", (query, expected) => {
    expect(titles(query)).toEqual(expected);
  });

  it("keeps catalogue order rather than ranking by where the query sits in a title", () => {
    const found = searchSettings("sync");
    const order = found.map((entry) => SETTINGS_SEARCH_ITEMS.indexOf(entry));
    expect(order).toEqual([...order].sort((a, b) => a - b));
    expect(found.map((entry) => entry.title)).toEqual(["Account sync status", "Syncing machines", "Sync history"]);
  });

  it("searches a given list instead of the catalogue", () => {
    const items = [{ id: "a", title: "Crème brûlée", to: "/settings/beta" as const }];
    expect(searchSettings("BRULEE", items)).toEqual(items);
    expect(searchSettings("font", items)).toEqual([]);
  });
});

describe("the settings catalogue", () => {
  it("gives every entry a unique anchor id and a known section", () => {
    const ids = SETTINGS_SEARCH_ITEMS.map((entry) => entry.id);
    expect(new Set(ids).size).toBe(ids.length);
    for (const entry of SETTINGS_SEARCH_ITEMS) expect(SETTINGS_SECTION_LABELS[entry.to]).toBeDefined();
  });

  it("lists the sections in sidebar order", () => {
    expect(SETTINGS_SECTIONS.map((section) => section.label)).toEqual([
      "General",
      "Appearance",
      "Keybindings",
      "Providers",
      "QLIX Usage",
      "Sync",
      "API",
      "Connections",
      "Beta",
    ]);
  });

  it("hands a page the anchor and title of an entry, and refuses an unknown id", () => {
    expect(searchableSetting("setting-glass-opacity")).toEqual({ id: "setting-glass-opacity", title: "Glass opacity" });
    expect(() => searchableSetting("glass-opacity")).toThrow(/No searchable setting/);
  });
});
