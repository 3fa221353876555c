import { describe, expect, it } from "vitest";
import { createKeybindingsUpdateToastController, welcomeNavigationTarget } from "./keybindingsToast.ts";

const reload = (issues: ReadonlyArray<{ kind: string; message: string }> = []) =>
  ({ version: 1, type: "keybindingsUpdated", payload: { keybindings: [], issues } }) as never;

describe("the keybindings toast controller", () => {
  it("reports a reload at most once per 2 s, and an invalid file every time without touching that clock", () => {
    let now = 0;
    const controller = createKeybindingsUpdateToastController({ now: () => now });
    expect(controller.handle(reload())).toEqual({ _tag: "Success" });
    now = 1_000;
    expect(controller.handle(reload([{ kind: "keybindings.malformed-config", message: "Not JSON." }]))).toEqual({
      _tag: "InvalidConfiguration",
      message: "Not JSON.",
    });
    now = 1_500;
    expect(controller.handle(reload())).toBeNull();
    now = 2_000;
    expect(controller.handle(reload())).toEqual({ _tag: "Success" });
    expect(controller.handle({ version: 1, type: "settingsUpdated", payload: {} } as never)).toBeNull();
    expect(controller.handle(null)).toBeNull();
  });
});

it.each([
  [{ environmentId: "e", bootstrapThreadId: "t" }, "/", [], "e:t"],
  [{ environmentId: "e", bootstrapThreadId: "t" }, "/", ["e:t"], null],
  [{ environmentId: "e", bootstrapThreadId: "t" }, "/settings/general", [], null],
  [{ environmentId: "e" }, "/", [], null],
])("a welcome %j on %s with %j opened goes to %s", (welcome, pathname, opened, target) => {
  expect(welcomeNavigationTarget(welcome, pathname, new Set(opened))).toBe(target);
});
