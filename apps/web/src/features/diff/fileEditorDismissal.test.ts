import { afterEach, describe, expect, test, vi } from "vitest";
import { installFileEditorDismissal } from "./fileEditorDismissal.ts";

afterEach(() => document.body.replaceChildren());

const setup = (active = true) => {
  const host = document.createElement("div");
  const inside = document.createElement("span");
  const outside = document.createElement("button");
  host.append(inside);
  document.body.append(host, outside);
  const dismiss = vi.fn();
  let on = active;
  const stop = installFileEditorDismissal({ host, active: () => on, dismiss });
  const press = (target: Element) => target.dispatchEvent(new Event("pointerdown", { bubbles: true, composed: true }));
  const key = (target: Element, name: string) => {
    const event = new KeyboardEvent("keydown", { key: name, bubbles: true, cancelable: true });
    target.dispatchEvent(event);
    return event;
  };
  return { host, inside, outside, dismiss, stop, press, key, setActive: (value: boolean) => (on = value) };
};

describe("file editor dismissal", () => {
  test.each([
    { name: "a press outside the view", act: (s: ReturnType<typeof setup>) => s.press(s.outside), dismissed: ["pointer"] },
    { name: "a press inside the view", act: (s: ReturnType<typeof setup>) => s.press(s.inside), dismissed: [] },
    { name: "Escape inside the view", act: (s: ReturnType<typeof setup>) => s.key(s.inside, "Escape"), dismissed: ["escape"] },
    { name: "another key inside the view", act: (s: ReturnType<typeof setup>) => s.key(s.inside, "a"), dismissed: [] },
    { name: "Escape outside the view", act: (s: ReturnType<typeof setup>) => s.key(s.outside, "Escape"), dismissed: [] },
  ])("$name", ({ act, dismissed }) => {
    const s = setup();
    act(s);
    expect(s.dismiss.mock.calls.map(([cause]) => cause)).toEqual(dismissed);
  });

  test("nothing dismisses while a comment draft is open, and Escape is left to the draft", () => {
    const s = setup(false);
    s.press(s.outside);
    const escape = s.key(s.inside, "Escape");
    expect(s.dismiss).not.toHaveBeenCalled();
    expect(escape.defaultPrevented).toBe(false);
    s.setActive(true);
    s.press(s.outside);
    expect(s.dismiss).toHaveBeenCalledTimes(1);
  });

  test("stops listening when removed", () => {
    const s = setup();
    s.stop();
    s.press(s.outside);
    s.key(s.inside, "Escape");
    expect(s.dismiss).not.toHaveBeenCalled();
  });
});
