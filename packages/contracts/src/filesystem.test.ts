import { describe, expect, it } from "vitest";
import { filesystemBrowseErrorMessage } from "./filesystem.ts";

describe("filesystem browse failures", () => {
  it.each([
    ["~/src", undefined, "Failed to browse filesystem path '~/src'."],
    ["src", "/w", "Failed to browse filesystem path 'src' from '/w'."],
  ])("%j from %j reads %j", (partialPath, cwd, text) => {
    expect(filesystemBrowseErrorMessage(partialPath, cwd)).toBe(text);
  });
});
