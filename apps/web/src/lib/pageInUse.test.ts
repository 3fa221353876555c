import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installPageInUse, whenPageInUse } from "./pageInUse.ts";

let uninstall: () => void;
beforeEach(() => {
  uninstall = installPageInUse(window);
});
afterEach(() => uninstall());

describe("work that waits for the page to be in use", () => {
  it.each([
    { use: "a pointer moving", act: () => window.dispatchEvent(new MouseEvent("pointermove")) },
    { use: "a press on the page", act: () => document.body.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true })) },
    { use: "a key", act: () => document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "a", bubbles: true })) },
    { use: "a wheel turn", act: () => window.dispatchEvent(new WheelEvent("wheel")) },
    { use: "a touch", act: () => window.dispatchEvent(new Event("touchstart")) },
    { use: "the window gaining focus", act: () => window.dispatchEvent(new FocusEvent("focus")) },
  ])("waits through a page left alone and runs once on $use", ({ act }) => {
    const runs: string[] = [];
    whenPageInUse(() => runs.push("first"));
    // the view's own focus (an editor focused as it opens) is not someone at the page
    const input = document.body.appendChild(document.createElement("input"));
    input.focus();
    input.remove();
    expect(runs).toEqual([]);
    act();
    act();
    expect(runs).toEqual(["first"]);
    // once in use, later work runs at once
    whenPageInUse(() => runs.push("later"));
    expect(runs).toEqual(["first", "later"]);
  });

  it("drops a cancelled run and keeps the others", () => {
    const runs: string[] = [];
    const cancel = whenPageInUse(() => runs.push("cancelled"));
    whenPageInUse(() => runs.push("kept"));
    cancel();
    window.dispatchEvent(new MouseEvent("pointermove"));
    expect(runs).toEqual(["kept"]);
  });

  it("runs at once on a page that does not watch its use", () => {
    uninstall();
    const runs: string[] = [];
    whenPageInUse(() => runs.push("run"));
    expect(runs).toEqual(["run"]);
  });
});
