import { describe, expect, it } from "vitest";
import { baseRefChoiceValue, buildBaseRefChoices, filterBaseRefChoices } from "./baseRefChoices.logic.ts";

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
