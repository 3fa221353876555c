import { cleanup, render } from "@solidjs/testing-library";
import { createComputed, createSignal, onMount } from "solid-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Popover, PopoverPopup, PopoverTrigger } from "./popover.tsx";
import { usePopupShown } from "./popup.tsx";

beforeEach(() => {
  vi.stubGlobal(
    "ResizeObserver",
    class {
      observe() {}
      unobserve() {}
      disconnect() {}
    },
  );
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe("focus on opening a popover", () => {
  it.each([
    { name: "moves to the first tabbable element", selfFocus: false, focused: "first" },
    { name: "stays where content that focused itself put it", selfFocus: true, focused: "search" },
  ])("$name", async ({ selfFocus, focused }) => {
    const [open, setOpen] = createSignal(false);
    render(() => (
      <Popover open={open()} onOpenChange={setOpen}>
        <PopoverTrigger>Open</PopoverTrigger>
        <PopoverPopup>
          <button type="button" data-name="first">
            First
          </button>
          {(() => {
            let input!: HTMLInputElement;
            onMount(() => {
              if (selfFocus) input.focus();
            });
            return <input ref={input} data-name="search" />;
          })()}
        </PopoverPopup>
      </Popover>
    ));
    setOpen(true);
    await vi.waitFor(() => expect(document.activeElement?.getAttribute("data-name")).toBe(focused));
    // the popover's own focus step has run by now and left it there
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(document.activeElement?.getAttribute("data-name")).toBe(focused);
  });
});

describe("placing a popover", () => {
  it("reads no style or box while opening and takes no pointer until the first frame places it and starts watching the anchor", async () => {
    const [open, setOpen] = createSignal(false);
    render(() => (
      <div data-testid="scroller" style={{ overflow: "auto" }}>
        <Popover open={open()} onOpenChange={setOpen}>
          <PopoverTrigger>Open</PopoverTrigger>
          <PopoverPopup data-testid="panel">Content</PopoverPopup>
        </Popover>
      </div>
    ));
    const styles = vi.spyOn(window, "getComputedStyle");
    const boxes = vi.spyOn(Element.prototype, "getBoundingClientRect");
    setOpen(true);
    expect(styles).not.toHaveBeenCalled();
    expect(boxes).not.toHaveBeenCalled();
    const positioner = document.querySelector<HTMLElement>('[data-slot="popover-positioner"]')!;
    expect(positioner.style.opacity).toBe("0");
    expect(positioner.style.clipPath).toBe("inset(50%)");

    await vi.waitFor(() => expect(positioner.style.opacity).toBe(""));
    expect(positioner.style.clipPath).toBe("");
    expect(boxes).toHaveBeenCalled();
    // the watch listens on the anchor's scrolling ancestors from then on: a scroll there places it again
    const calls = boxes.mock.calls.length;
    document.querySelector('[data-testid="scroller"]')!.dispatchEvent(new Event("scroll"));
    await vi.waitFor(() => expect(boxes.mock.calls.length).toBeGreaterThan(calls));
  });
});

describe("a kept popover", () => {
  it("is built when asked, out of the page until it first opens, hidden in it while closed, and shown again as it was", async () => {
    const [open, setOpen] = createSignal(false);
    const [keep, setKeep] = createSignal(false);
    const shown: boolean[] = [];
    let field: HTMLInputElement | undefined;
    render(() => (
      <Popover open={open()} onOpenChange={setOpen}>
        <PopoverTrigger>Open</PopoverTrigger>
        <PopoverPopup keepMounted={keep()}>
          {(() => {
            const inPage = usePopupShown();
            createComputed(() => shown.push(inPage()));
            return <input ref={field} data-name="field" />;
          })()}
        </PopoverPopup>
      </Popover>
    ));
    const inPage = () => document.querySelector('[data-name="field"]');
    const hidden = () => inPage()?.closest("[hidden]") != null;
    expect(field).toBeUndefined();
    setKeep(true);
    expect(field).toBeDefined();
    expect(inPage()).toBeNull();
    const built = field;

    setOpen(true);
    expect(inPage()).toBe(built);
    expect(hidden()).toBe(false);
    await vi.waitFor(() => expect(document.activeElement).toBe(built));
    setOpen(false);
    // hidden in the page once its closing has ended
    await vi.waitFor(() => expect(hidden()).toBe(true));
    expect(inPage()).toBe(built);
    setOpen(true);
    expect(inPage()).toBe(built);
    expect(hidden()).toBe(false);
    expect(shown).toEqual([false, true, false, true]);
  });
});
