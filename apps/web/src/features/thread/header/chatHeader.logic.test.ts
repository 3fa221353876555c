import { describe, expect, it } from "vitest";
import { resolveRenameCommit, shouldShowOpenInPicker } from "./chatHeader.logic.ts";

describe("resolveRenameCommit", () => {
  it.each([
    ["  New name  ", "Old", { kind: "commit", title: "New name" }],
    ["Old", "Old", { kind: "noop" }],
    [" Old ", "Old", { kind: "noop" }],
    ["   ", "Old", { kind: "reject-empty" }],
    ["", "Old", { kind: "reject-empty" }],
  ] as const)("%j over %j", (title, originalTitle, expected) => {
    expect(resolveRenameCommit({ title, originalTitle })).toEqual(expected);
  });
});

describe("shouldShowOpenInPicker", () => {
  it.each([
    ["a primary thread", "Repo", "primary", "primary", true],
    ["a remote thread", "Repo", "remote", "primary", false],
    ["no project", undefined, "primary", "primary", false],
    ["no primary environment", "Repo", "primary", null, false],
  ] as const)("%s", (_name, activeProjectName, activeThreadEnvironmentId, primaryEnvironmentId, expected) => {
    expect(shouldShowOpenInPicker({ activeProjectName, activeThreadEnvironmentId, primaryEnvironmentId })).toBe(expected);
  });
});
