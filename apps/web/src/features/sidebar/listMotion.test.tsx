import { render } from "@solidjs/testing-library";
import { batch, createMemo, createSignal, For, onCleanup, Show } from "solid-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createListMotion, LIST_MOTION_MS } from "./listMotion.ts";

type Call = { element: HTMLElement; frames: Array<Record<string, unknown>>; options: KeyframeAnimationOptions };
// Refs run before the element's attributes are set, so a call's key is read when the test looks.
const keyOf = (call: Call) => call.element.dataset.threadKey;

describe("list motion", () => {
  let calls: Array<Call>;
  beforeEach(() => {
    calls = [];
    // Rows stand 10 px apart in their order; the list itself sits at the top.
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      const index = this.dataset.threadKey === undefined ? 0 : [...(this.parentElement?.children ?? [])].indexOf(this);
      return { top: index * 10, left: 0, width: 100, height: 10 } as DOMRect;
    });
    (HTMLElement.prototype as unknown as { animate: unknown }).animate = function (this: HTMLElement, frames: never, options: never) {
      calls.push({ element: this, frames, options });
      return { onfinish: null, oncancel: null } as unknown as Animation;
    };
  });
  afterEach(() => {
    vi.restoreAllMocks();
    delete (HTMLElement.prototype as unknown as { animate?: unknown }).animate;
  });

  const mount = (initial: Array<string>) => {
    const [keys, setKeys] = createSignal(initial);
    let list!: HTMLDivElement;
    const view = render(() => {
      const motion = createListMotion({ keys, container: () => list });
      return (
        <div ref={list}>
          <For each={keys()}>{(key) => <div data-thread-key={key} ref={motion.entry(key)} />}</For>
        </div>
      );
    });
    return { view, setKeys, list: () => list };
  };

  it("leaves the first rows still, fades a new one in and a removed one out, and glides the rows that moved", async () => {
    const { view, setKeys, list } = mount(["a", "b", "c"]);
    expect(calls).toEqual([]);

    setKeys(["d", "a", "b", "c"]);
    // A joining row starts its fade once it is in the page.
    await Promise.resolve();
    const entered = calls.filter((call) => keyOf(call) === "d");
    expect(entered).toHaveLength(1);
    expect(entered[0]!.options).toMatchObject({ duration: LIST_MOTION_MS, easing: "ease-out" });
    // The rows below slid down by one place and glide from where they stood.
    expect(calls.filter((call) => keyOf(call) === "a")[0]?.frames[0]).toEqual({ transform: "translateY(-10px)" });

    calls = [];
    setKeys(["d", "a", "c"]);
    // The leaving copy is drawn once the update is over, before the next frame.
    await Promise.resolve();
    const ghost = list().querySelector("[data-leaving]");
    expect(ghost?.getAttribute("aria-hidden")).toBe("true");
    // Queries for rows never find the fading copy.
    expect(list().querySelectorAll("[data-thread-key]")).toHaveLength(3);
    expect(calls.some((call) => call.frames[0]?.["opacity"] === 1 && call.frames[1]?.["opacity"] === 0)).toBe(true);
    view.unmount();
  });

  it("goes away with its list in the update that changes the keys, its rows' leaving read nothing reactive", async () => {
    // The list lives under a condition, its keys derived there from the threads: leaving the page and a thread
    // change land in one update. Reading the keys from a row's cleanup would bring them up to date by rerunning
    // the condition's view while it is still being torn down, which cleans its nodes twice.
    const [shown, setShown] = createSignal(true);
    const [threads, setThreads] = createSignal(["a", "b", "c"]);
    let list!: HTMLDivElement;
    const torn: string[] = [];
    const view = render(() => (
      <Show when={shown()}>
        {(() => {
          const sorted = createMemo(() => [...threads()].sort());
          const keys = createMemo(() => sorted().map((thread) => `t:${thread}`));
          const motion = createListMotion({ keys, container: () => list });
          onCleanup(() => torn.push("view"));
          onCleanup(() => torn.push("list"));
          return (
            <div ref={list}>
              <For each={keys()}>{(key) => <div data-thread-key={key} ref={motion.entry(key)} />}</For>
            </div>
          );
        })()}
      </Show>
    ));
    const detached = list;
    batch(() => {
      setShown(false);
      setThreads(["a", "c"]);
    });
    await Promise.resolve();
    expect(torn).toEqual(["list", "view"]);
    expect(view.container.textContent).toBe("");
    // No copy fades where a list that went away stood.
    expect(detached.querySelector("[data-leaving]")).toBeNull();
    expect(calls).toEqual([]);
    view.unmount();
  });

  it("with the list's own placement, glides and draws the leaving copy from it without reading any layout", async () => {
    // Entries stand 20 px apart in the order last laid out and in the order being applied.
    const [keys, setKeys] = createSignal(["a", "b", "c"]);
    let laidOut = keys();
    const placement = {
      shown: (key: string) => (laidOut.includes(key) ? laidOut.indexOf(key) * 20 : undefined),
      next: (key: string) => (keys().includes(key) ? keys().indexOf(key) * 20 : undefined),
    };
    let list!: HTMLDivElement;
    const view = render(() => {
      const motion = createListMotion({ keys, container: () => list, placement: () => placement });
      return (
        <div ref={list}>
          <For each={keys()}>{(key) => <div data-thread-key={key} ref={motion.entry(key)} />}</For>
        </div>
      );
    });
    const reads = vi.mocked(HTMLElement.prototype.getBoundingClientRect);
    reads.mockClear();

    setKeys(["c", "a"]);
    laidOut = keys();
    await Promise.resolve();
    expect(reads).not.toHaveBeenCalled();
    // c moved up two places, a down one; b left and fades where it stood.
    expect(calls.find((call) => keyOf(call) === "c")?.frames[0]).toEqual({ transform: "translateY(40px)" });
    expect(calls.find((call) => keyOf(call) === "a")?.frames[0]).toEqual({ transform: "translateY(-20px)" });
    const ghost = list.querySelector<HTMLElement>("[data-leaving]");
    expect(ghost?.style.top).toBe("20px");
    expect([ghost?.style.left, ghost?.style.right]).toEqual(["0px", "0px"]);
    view.unmount();
  });
});
