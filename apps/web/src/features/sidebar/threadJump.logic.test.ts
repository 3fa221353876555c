import { describe, expect, it } from "vitest";
import { threadShortcutTarget } from "./threadJump.logic.ts";

describe("thread shortcut targets", () => {
  it.each([
    ["a jump to an existing row", "thread.jump.2", "b", "b"],
    ["a jump past the last row passes on", "thread.jump.9", "b", null],
    ["next from the last row does not wrap", "thread.next", "c", null],
    ["previous from nothing is the last row", "thread.previous", null, "c"],
    ["another command passes on", "chat.new", "a", null],
  ])("lands %s", (_name, command, routeKey, expected) => {
    expect(threadShortcutTarget({ command, orderedKeys: ["a", "b", "c"], routeKey })).toBe(expected);
  });
});
