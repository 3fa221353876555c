import { describe, expect, it } from "vitest";
import {
  shouldShowThreadJumpHintsForModifiers,
  threadJumpCommandForIndex,
  threadJumpIndexFromCommand,
  threadShortcutTarget,
} from "./threadJump.logic.ts";

const shortcut = (key: string, mods: Partial<Record<"metaKey" | "ctrlKey" | "shiftKey" | "altKey" | "modKey", boolean>>) => ({
  key,
  metaKey: false,
  ctrlKey: false,
  shiftKey: false,
  altKey: false,
  modKey: false,
  ...mods,
});
const held = (mods: Partial<Record<"metaKey" | "ctrlKey" | "shiftKey" | "altKey", boolean>>) => ({
  metaKey: false,
  ctrlKey: false,
  shiftKey: false,
  altKey: false,
  ...mods,
});

describe("thread jump shortcuts", () => {
  it("maps rows 0 to 8 to thread.jump.1 to 9 and back", () => {
    expect([-1, 0, 8, 9, 1.5].map(threadJumpCommandForIndex)).toEqual([null, "thread.jump.1", "thread.jump.9", null, null]);
    expect(["thread.jump.1", "thread.jump.9", "thread.jump.0", "thread.jump.10", "thread.next", null].map(threadJumpIndexFromCommand)).toEqual([
      0,
      8,
      null,
      null,
      null,
      null,
    ]);
  });

  const bindings = [
    { command: "thread.jump.1", shortcut: shortcut("1", { modKey: true }) },
    { command: "thread.next", shortcut: shortcut("]", { modKey: true, shiftKey: true }) },
  ];
  it.each([
    ["Ctrl alone on Linux", held({ ctrlKey: true }), "Linux x86_64", true],
    ["Ctrl and Shift on Linux (another chord)", held({ ctrlKey: true, shiftKey: true }), "Linux x86_64", false],
    ["Meta on macOS", held({ metaKey: true }), "MacIntel", true],
    ["Ctrl on macOS", held({ ctrlKey: true }), "MacIntel", false],
    ["nothing held", held({}), "Linux x86_64", false],
  ])("shows the labels for %s: %s", (_name, modifiers, platform, expected) => {
    expect(shouldShowThreadJumpHintsForModifiers(modifiers, bindings, { platform })).toBe(expected);
  });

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
