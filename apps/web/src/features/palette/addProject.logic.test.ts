import { describe, expect, it } from "vitest";
import {
  browseEnvironmentMissingText,
  browsePathWillBeCreated,
  browsePlatformOf,
  browseSubmitKeyHint,
  browseSubmitLabel,
  browseSubmitPath,
  canSubmitBrowsePath,
  defaultAddProjectEnvironment,
  environmentOptionDescription,
  environmentUnavailableText,
  NO_ENVIRONMENT_TEXT,
  nativePickerLabel,
  needsEnvironmentPage,
  pickerInitialPath,
  resolveDefaultProviderModelSelection,
  resolveEnvironmentOptionLabel,
  sortEnvironmentOptions,
  type AddProjectEnvironmentOption,
  type BrowseSubmitInput,
} from "./addProject.logic.ts";

const option = (environmentId: string, overrides: Partial<AddProjectEnvironmentOption> = {}): AddProjectEnvironmentOption => ({
  environmentId,
  label: environmentId,
  isPrimary: false,
  isConnected: true,
  statusText: "Connected",
  ...overrides,
});

describe("environment options", () => {
  it.each([
    [true, "", "This device"],
    [true, " Local Environment ", "This device"],
    [true, "LOCAL", "This device"],
    [true, "Workstation", "Workstation"],
    [false, "  Build box ", "Build box"],
    [false, "", "env-9"],
  ])("primary %s labelled %j reads %j", (isPrimary, label, expected) => {
    expect(resolveEnvironmentOptionLabel({ isPrimary, environmentId: "env-9", label })).toBe(expected);
  });

  it("sorts the primary first, then by label", () => {
    const sorted = sortEnvironmentOptions([option("b"), option("p", { isPrimary: true, label: "Zed" }), option("a")]);
    expect(sorted.map((entry) => entry.environmentId)).toEqual(["p", "a", "b"]);
  });

  it("goes straight to the sources with one connected environment, else asks", () => {
    expect(needsEnvironmentPage([option("p", { isPrimary: true })])).toBe(false);
    expect(needsEnvironmentPage([option("p", { isPrimary: true }), option("r", { isConnected: false })])).toBe(true);
    expect(needsEnvironmentPage([option("p", { isConnected: false })])).toBe(true);
    expect(needsEnvironmentPage([])).toBe(true);
    expect(defaultAddProjectEnvironment([option("x", { isConnected: false }), option("y")])?.environmentId).toBe("y");
  });

  it("describes the connected primary, another connected one and an offline one", () => {
    expect(environmentOptionDescription(option("p", { isPrimary: true }))).toBe("This device");
    expect(environmentOptionDescription(option("r"))).toBe("r");
    expect(environmentOptionDescription(option("o", { isConnected: false, statusText: "Offline" }))).toBe("Offline");
    expect(environmentUnavailableText("Laptop")).toBe("Laptop is not connected.");
    expect(environmentUnavailableText("")).toBe("The selected environment is not connected.");
  });

  it.each([
    ["windows", "Win32"],
    ["darwin", "MacIntel"],
    ["linux", "Linux"],
    [null, "Fallback"],
  ])("a server on %s browses as %s", (os, platform) => {
    expect(browsePlatformOf(os, "Fallback")).toBe(platform);
  });
});

describe("the folder browser", () => {
  // A typed path lists nothing without a connected environment: the empty state says why instead of "no matches".
  it.each([
    ["no environment at all", null, 0, NO_ENVIRONMENT_TEXT],
    ["an environment that is not connected", { isConnected: false, label: "Laptop" }, 1, "Laptop is not connected."],
    ["a connected one", { isConnected: true, label: "Laptop" }, 1, null],
  ] as const)("%s: %j", (_name, environment, count, text) => {
    expect(browseEnvironmentMissingText(environment, count)).toBe(text);
  });

  const input = (overrides: Partial<BrowseSubmitInput>): BrowseSubmitInput => ({
    isBrowsing: true,
    query: "/w/app",
    currentProjectDirectory: null,
    environmentConnected: true,
    directoryLoading: false,
    directoryFailed: false,
    resolvedDirectory: "/w/",
    exactEntryPath: null,
    directoryRowHighlighted: false,
    ...overrides,
  });

  const cases: ReadonlyArray<[string, Partial<BrowseSubmitInput>, boolean, boolean, string]> = [
    ["a name no entry has", {}, true, true, "/w/app"],
    ["an existing entry", { exactEntryPath: "/w/app" }, true, false, "/w/app"],
    ["a listed directory", { query: "~/w/", resolvedDirectory: "/home/me/w/" }, true, false, "/home/me/w/"],
    ["a directory that failed to load", { query: "/w/new/", resolvedDirectory: null, directoryFailed: true }, true, true, "/w/new/"],
    ["while the directory loads", { directoryLoading: true }, true, false, "/w/app"],
    ["with a directory row highlighted", { directoryRowHighlighted: true }, true, false, "/w/app"],
    ["a relative path without a project", { query: "./app" }, false, false, "./app"],
    ["a relative path in a project", { query: "./app", currentProjectDirectory: "/w" }, true, true, "./app"],
    ["on a disconnected environment", { environmentConnected: false }, false, false, "/w/app"],
    ["when not browsing", { isBrowsing: false }, false, false, "/w/app"],
  ];
  it.each(cases)("%s: submittable %s, created %s, submits %j", (_name, overrides, submittable, created, path) => {
    const state = input(overrides);
    expect(canSubmitBrowsePath(state)).toBe(submittable);
    expect(browsePathWillBeCreated(state)).toBe(created);
    expect(browseSubmitPath(state)).toBe(path);
  });

  it.each([
    [false, true, false, "Create & Add"],
    [false, false, false, "Add"],
    [true, true, false, "Create & Clone"],
    [true, false, false, "Clone"],
    [true, true, true, "Cloning"],
  ])("clone step %s, created %s, cloning %s reads %j", (cloneStep, willCreate, cloning, label) => {
    expect(browseSubmitLabel({ cloneStep, willCreate, cloning })).toBe(label);
  });

  it("hints the modifier only while a directory row is highlighted, and names the native picker by platform", () => {
    expect(browseSubmitKeyHint(false, "MacIntel")).toBe("Enter");
    expect(browseSubmitKeyHint(true, "MacIntel")).toBe("⌘ Enter");
    expect(browseSubmitKeyHint(true, "Linux x86_64")).toBe("Ctrl Enter");
    expect(["MacIntel", "Win32", "Linux x86_64"].map(nativePickerLabel)).toEqual(["Open in Finder", "Open in Explorer", "Open in Files"]);
  });

  it("opens the native picker at the browsed directory, resolved against the project", () => {
    const base = { resolvedDirectory: null, currentProjectDirectory: "/w/app" };
    expect(pickerInitialPath({ ...base, query: "  ", directoryPart: "" })).toBeNull();
    expect(pickerInitialPath({ ...base, query: "/srv/", resolvedDirectory: "/srv/", directoryPart: "/srv/" })).toBe("/srv");
    expect(pickerInitialPath({ ...base, query: "../lib/pa", directoryPart: "../lib/" })).toBe("/w/lib");
  });
});

describe("a new project's default model", () => {
  const provider = (instanceId: string, overrides: Record<string, unknown> = {}) => ({
    instanceId,
    driver: "claudeAgent",
    enabled: true,
    installed: true,
    models: [{ slug: "claude-x" }],
    ...overrides,
  });
  it("takes the first usable provider and a model it lists", () => {
    expect(
      resolveDefaultProviderModelSelection([provider("off", { enabled: false }), provider("gone", { availability: "unavailable" }), provider("claudeAgent")]),
    ).toEqual({ instanceId: "claudeAgent", model: "claude-x" });
    expect(resolveDefaultProviderModelSelection([provider("missing", { installed: false })])).toBeNull();
    expect(resolveDefaultProviderModelSelection(null)).toBeNull();
  });
});
