import { describe, expect, it } from "vitest";
import { baseRefChoiceValue, buildBaseRefChoices, filterBaseRefChoices, resolveAutomaticBaseRef } from "./baseRefChoices.logic.ts";

describe("base ref choices", () => {
  const choices = buildBaseRefChoices({
    localRefs: [{ name: "feature" }, { name: "main" }, { name: "topic" }],
    remoteRefs: [
      { name: "fork/main", remoteName: "fork" },
      { name: "origin/main", remoteName: "origin" },
      { name: "origin/release", remoteName: "origin" },
    ],
    headRef: "feature",
  });

  it("pairs local main with origin/main, leaves out the head, lists unpaired remotes last", () => {
    expect(choices).toEqual([
      { label: "main", localName: "main", remoteName: "origin/main" },
      { label: "topic", localName: "topic", remoteName: null },
      { label: "main", localName: null, remoteName: "fork/main" },
      { label: "release", localName: null, remoteName: "origin/release" },
    ]);
  });

  it("searches the label and both names without case", () => {
    expect(filterBaseRefChoices(choices, "ORIGIN/REL").map((choice) => choice.remoteName)).toEqual(["origin/release"]);
    expect(filterBaseRefChoices(choices, "  ")).toHaveLength(4);
  });

  it("a paired row stands for the remote name only while that is the base ref", () => {
    expect(baseRefChoiceValue(choices[0]!, "origin/main")).toBe("origin/main");
    expect(baseRefChoiceValue(choices[0]!, "main")).toBe("main");
    expect(baseRefChoiceValue(choices[3]!, null)).toBe("origin/release");
  });
});

describe("the automatic base", () => {
  const ref = (name: string, flags: { isDefault?: boolean; current?: boolean; remoteName?: string } = {}) => ({
    name,
    isDefault: flags.isDefault ?? false,
    current: flags.current ?? false,
    ...(flags.remoteName ? { remoteName: flags.remoteName } : {}),
  });
  it.each([
    {
      what: "origin's default branch before another remote's and the local one",
      localRefs: [ref("feature", { current: true }), ref("main", { isDefault: true })],
      remoteRefs: [ref("fork/main", { isDefault: true, remoteName: "fork" }), ref("origin/main", { isDefault: true, remoteName: "origin" })],
      base: "origin/main",
    },
    {
      what: "another remote's default branch when origin has none",
      localRefs: [ref("main", { isDefault: true })],
      remoteRefs: [ref("fork/main", { isDefault: true, remoteName: "fork" }), ref("fork/topic", { remoteName: "fork" })],
      base: "fork/main",
    },
    { what: "the local default branch without remotes", localRefs: [ref("topic", { current: true }), ref("trunk", { isDefault: true })], remoteRefs: [], base: "trunk" },
    { what: "nothing on the default branch itself without remotes", localRefs: [ref("main", { isDefault: true, current: true })], remoteRefs: [], base: null },
    { what: "nothing while no list names a default branch", localRefs: [ref("feature", { current: true })], remoteRefs: [ref("origin/feature", { remoteName: "origin" })], base: null },
  ])("$what", ({ localRefs, remoteRefs, base }) => {
    expect(resolveAutomaticBaseRef({ localRefs, remoteRefs })).toBe(base);
  });
});
