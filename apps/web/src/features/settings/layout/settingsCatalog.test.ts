import { describe, expect, it } from "vitest";
import { describedSetting, searchableSetting, searchSettings, SETTINGS_SEARCH_ITEMS, SETTINGS_SECTION_LABELS, SETTINGS_SECTIONS } from "./settingsCatalog.ts";

const titles = (query: string) => searchSettings(query).map((entry) => entry.title);
const normalize = (text: string) => text.toLocaleLowerCase();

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

  it.each([
    // words of rows' titles that no section label carries
    ["network", ["Network access"]],
    ["import", ["Import provider sessions", "Destination project"]],
    ["pair", ["Pairing a machine"]],
    // words of a row's description alone
    ["ghost text", ["Prompt suggestions"]],
    ["tailnet", ["Pairing a machine"]],
    ["settled thread", ["Destination project"]],
  ] as const)("%j finds the rows that carry it: %j", (query, expected) => {
    expect(titles(query)).toEqual(expected);
  });

  it("lists the rows found by their title first, then those found by their description, each in catalogue order", () => {
    const found = searchSettings("sync");
    const byTitle = found.filter((entry) => normalize(entry.title).includes("sync"));
    expect(found.slice(0, byTitle.length)).toEqual(byTitle);
    expect(byTitle.map((entry) => entry.title)).toEqual(["Account sync status", "Last successful sync", "Syncing machines", "Sync history"]);
    expect(found.slice(byTitle.length).map((entry) => entry.title)).toEqual(["This app session", "Pairing a machine", "Destination project"]);
    for (const part of [byTitle, found.slice(byTitle.length)]) {
      const order = part.map((entry) => SETTINGS_SEARCH_ITEMS.indexOf(entry));
      expect(order).toEqual([...order].sort((a, b) => a - b));
    }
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
    expect(describedSetting("time-format")).toEqual({ id: "time-format", title: "Time format", description: "System default follows your browser or OS clock preference." });
    // a row whose description changes with its state has none in the catalogue, and cannot be drawn as if it had
    expect(() => describedSetting("network-access")).toThrow(/no fixed description/);
  });
});
