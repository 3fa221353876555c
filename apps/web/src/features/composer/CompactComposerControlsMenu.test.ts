import { describe, expect, it } from "vitest";
import { accessModeChange } from "./CompactComposerControlsMenu.tsx";

describe("the compact menu's access group", () => {
  it.each([
    ["auto", "full-access", "full-access"],
    ["auto", "auto", null],
    ["auto", null, null],
    ["auto", "", null],
  ])("with %j chosen %j reports %j", (current, chosen, expected) => {
    expect(accessModeChange(current, chosen)).toBe(expected);
  });
});
