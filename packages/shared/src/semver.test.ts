import { describe, expect, it } from "vitest";
import { compareSemverVersions, parseSemver } from "./semver.ts";

describe("parseSemver", () => {
  it.each([
    ["v1.2", { major: 1, minor: 2, patch: 0, prerelease: [] }],
    [" 20 ", { major: 20, minor: 0, patch: 0, prerelease: [] }],
    ["1.2.3-rc.1", { major: 1, minor: 2, patch: 3, prerelease: ["rc", "1"] }],
    ["1.2.3-beta-2", { major: 1, minor: 2, patch: 3, prerelease: ["beta-2"] }],
    ["01.002.3", { major: 1, minor: 2, patch: 3, prerelease: [] }],
    ["1.2.3+build", undefined],
    ["1.2.3.4", undefined],
    ["one", undefined],
  ])("%j", (text, expected) => {
    expect(parseSemver(text)).toEqual(expected);
  });
});

describe("compareSemverVersions", () => {
  it.each([
    ["1.2.3", "1.2.3-rc.1"],
    ["1.2.3-rc.10", "1.2.3-rc.2"],
    ["1.2.3-alpha", "1.2.3-1"],
    ["1.2.3-alpha.1", "1.2.3-alpha"],
    ["1.10.0", "1.9.9"],
    ["1.2.3-beta-b", "1.2.3-beta-a"],
  ])("%s is greater than %s", (greater, lower) => {
    expect(Math.sign(compareSemverVersions(greater, lower))).toBe(1);
    expect(Math.sign(compareSemverVersions(lower, greater))).toBe(-1);
  });
  it("treats equal numbers as equal and falls back to the text when a side does not parse", () => {
    expect(compareSemverVersions("v1.2", "1.2.0")).toBe(0);
    expect(Math.sign(compareSemverVersions("dev-b", "dev-a"))).toBe(1);
  });
});
