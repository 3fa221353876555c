import { createRoot, createSignal } from "solid-js";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { createControllable, createPresence, pressDownToggle } from "./popup.tsx";

describe("createControllable", () => {
  test("a caller that keeps passing true still sees every close request, and the value stays true", () => {
    createRoot((dispose) => {
      const onChange = vi.fn();
      const [open, setOpen] = createControllable<boolean, string>({ value: () => true, initial: false, onChange });
      setOpen(false, "escape");
      setOpen(false, "outside");
      expect(open()).toBe(true);
      expect(onChange.mock.calls).toEqual([
        [false, "escape"],
        [false, "outside"],
      ]);
      dispose();
    });
  });

  test("uncontrolled state starts at the initial value; setting the same value reports nothing unless asked", () => {
    createRoot((dispose) => {
      const onChange = vi.fn();
      const [value, setValue] = createControllable<string, undefined>({ value: () => undefined, initial: "a", onChange });
      setValue("a", undefined);
      expect(onChange).not.toHaveBeenCalled();
      setValue("b", undefined);
      expect(value()).toBe("b");
      const [, again] = createControllable<string, undefined>({ value: () => "x", initial: "a", onChange, reportUnchanged: true });
      again("x", undefined);
      expect(onChange).toHaveBeenLastCalledWith("x", undefined);
      dispose();
    });
  });
});

describe("createPresence", () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame", "setTimeout"] }));
  afterEach(() => vi.useRealTimers());

  const setup = (initial: boolean, element?: HTMLElement) =>
    createRoot((dispose) => {
      const [open, setOpen] = createSignal(initial);
      return { setOpen, dispose, ...createPresence(open, () => element) };
    });
  const settle = async () => {
    for (let i = 0; i < 3; i++) await Promise.resolve();
  };

  test("opening starts for one frame; a popup without animations unmounts in the frame after closing", async () => {
    const presence = setup(false, document.createElement("div"));
    presence.setOpen(true);
    expect([presence.mounted(), presence.status()]).toEqual([true, "starting"]);
    vi.advanceTimersToNextFrame();
    expect(presence.status()).toBeUndefined();
    presence.setOpen(false);
    expect([presence.mounted(), presence.status()]).toEqual([true, "ending"]);
    await settle();
    expect(presence.mounted()).toBe(true);
    vi.advanceTimersToNextFrame();
    await settle();
    expect([presence.mounted(), presence.status()]).toEqual([false, undefined]);
    presence.dispose();
  });

  test("reopening while ending returns to open without unmounting", async () => {
    const presence = setup(true);
    presence.setOpen(false);
    presence.setOpen(true);
    vi.advanceTimersToNextFrame();
    vi.advanceTimersToNextFrame();
    await settle();
    expect([presence.mounted(), presence.status()]).toEqual([true, undefined]);
    presence.dispose();
  });
});

test("press-down toggle: a mouse press toggles on mouse down and its click is ignored; a keyboard click toggles", () => {
  const toggle = vi.fn();
  const handlers = pressDownToggle(toggle);
  const mouseDown = new MouseEvent("mousedown", { button: 0, cancelable: true });
  handlers.onPointerDown({ pointerType: "mouse" } as PointerEvent);
  handlers.onMouseDown(mouseDown);
  expect(mouseDown.defaultPrevented).toBe(true);
  handlers.onClick(new MouseEvent("click", { detail: 1 }));
  expect(toggle.mock.calls.map(([method]) => method)).toEqual(["mouse"]);
  handlers.onClick(new MouseEvent("click", { detail: 0 }));
  expect(toggle.mock.calls.map(([method]) => method)).toEqual(["mouse", "keyboard"]);
  handlers.onPointerDown({ pointerType: "touch" } as PointerEvent);
  handlers.onMouseDown(new MouseEvent("mousedown", { button: 0 }));
  handlers.onClick(new MouseEvent("click", { detail: 1 }));
  expect(toggle.mock.calls.map(([method]) => method)).toEqual(["mouse", "keyboard", "touch"]);
});
