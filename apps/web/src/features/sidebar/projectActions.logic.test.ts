import { describe, expect, it } from "vitest";
import { applyGroupingRule, groupingRuleLabel, projectRemovalConfirmMessage, removeProjectMembers } from "./projectActions.logic";

describe("project removal question", () => {
  const member = (n: number, environmentLabel: string | null = null) => ({ title: `Member ${n}`, workspaceRoot: `/src/m${n}`, environmentLabel });
  it.each([
    [
      "one member of three, with threads",
      { label: "Member 1", members: [member(1, "Build box")], threadCount: 2, wholeGroup: false },
      [
        'Remove project "Member 1" and delete its 2 threads?',
        "Path: /src/m1",
        "Environment: Build box",
        "This permanently clears conversation history for those threads.",
        "Other entries in this grouped project are unaffected.",
        "This action cannot be undone.",
      ],
    ],
    [
      "a whole single-member group without threads",
      { label: "Member 1", members: [member(1)], threadCount: 0, wholeGroup: true },
      ['Remove project "Member 1"?', "Path: /src/m1", "This removes only the project entries, not the files on disk."],
    ],
    [
      "a whole group of two with one thread",
      { label: "Ledger", members: [member(1), member(2)], threadCount: 1, wholeGroup: true },
      [
        'Remove project "Ledger" and delete its 1 thread?',
        "This removes 2 grouped project entries.",
        "This permanently clears conversation history for those threads.",
        "This removes only the project entries, not the files on disk.",
        "This action cannot be undone.",
      ],
    ],
  ])("%s", (_name, input, lines) => {
    expect(projectRemovalConfirmMessage(input).split("\n")).toEqual(lines);
  });
});

describe("removing members one after another", () => {
  it("stops at the first failure, keeps the earlier removals and still leaves a route an earlier member required", async () => {
    const removed: Array<string> = [];
    const outcome = await removeProjectMembers({
      members: ["a", "b", "c"],
      routeLeaves: (member) => member === "a",
      remove: async (member) => (member === "b" ? { ok: false, interrupted: false, error: new Error("refused") } : { ok: true }),
      removed: (member) => removed.push(member),
    });
    expect(removed).toEqual(["a"]);
    expect(outcome).toMatchObject({ failedMember: "b", navigateHome: true });
  });

  it("leaves the route only after the removal that required it succeeded", async () => {
    const outcome = await removeProjectMembers({
      members: ["a"],
      routeLeaves: () => true,
      remove: async () => ({ ok: false, interrupted: false }),
      removed: () => undefined,
    });
    expect(outcome.navigateHome).toBe(false);
  });
});

describe("grouping rule", () => {
  it("sets or removes the member's override and names the global default", () => {
    expect(applyGroupingRule({ "e:/a": "separate" }, "e:/b", "repository")).toEqual({ "e:/a": "separate", "e:/b": "repository" });
    expect(applyGroupingRule({ "e:/a": "separate" }, "e:/a", "inherit")).toEqual({});
    expect(groupingRuleLabel("inherit", "repository_path")).toBe("Default (Group by repository path)");
  });
});
