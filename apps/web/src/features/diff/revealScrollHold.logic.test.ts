// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { endHoldOnUserInput, holdScrollTop, keepLineMarked, REVEAL_HOLD_FRAMES, REVEAL_MARK_ATTRIBUTE } from "./revealScrollHold.logic.ts";

/** A scroller whose position the test moves between frames, and a frame queue it runs by hand. */
function fakeHost(start: number) {
  let top = start;
  const writes: number[] = [];
  let queued: Array<{ id: number; run: () => void }> = [];
  let next = 1;
  return {
    writes,
    set top(value: number) {
      top = value;
    },
    frames: () => queued.length,
    runFrame: () => {
      const current = queued;
      queued = [];
      for (const item of current) item.run();
    },
    host: {
      read: () => top,
      write: (value: number) => {
        top = value;
        writes.push(value);
      },
      requestFrame: (run: () => void) => {
        const id = next++;
        queued.push({ id, run });
        return id;
      },
      cancelFrame: (id: number) => {
        queued = queued.filter((item) => item.id !== id);
      },
    },
  };
}

describe("holdScrollTop", () => {
  it.each([
    ["a drift of 3 px is put back", 303, [300]],
    ["a drift of 2 px is left alone", 302, []],
    ["a reset to the top is put back", 0, [300]],
  ])("%s", (_name, drifted, writes) => {
    const fake = fakeHost(300);
    holdScrollTop(fake.host, 300);
    fake.top = drifted;
    fake.runFrame();
    expect(fake.writes).toEqual(writes);
  });

  it("holds for exactly 20 frames, then lets the position go", () => {
    const fake = fakeHost(300);
    let done = 0;
    holdScrollTop(fake.host, 300, () => done++);
    for (let frame = 1; frame <= REVEAL_HOLD_FRAMES; frame++) {
      fake.top = 0;
      fake.runFrame();
    }
    expect(fake.writes).toHaveLength(REVEAL_HOLD_FRAMES);
    expect(fake.frames()).toBe(0);
    expect(done).toBe(1);
    fake.top = 0;
    fake.runFrame();
    expect(fake.writes).toHaveLength(REVEAL_HOLD_FRAMES);
  });

  it("ending the hold cancels the next frame", () => {
    const fake = fakeHost(300);
    let done = 0;
    const end = holdScrollTop(fake.host, 300, () => done++);
    fake.runFrame();
    end();
    end();
    expect(done).toBe(1);
    expect(fake.frames()).toBe(0);
    fake.top = 0;
    fake.runFrame();
    expect(fake.writes).toEqual([]);
  });
});

describe("endHoldOnUserInput", () => {
  it.each([
    ["wheel", (scroller: HTMLElement) => scroller.dispatchEvent(new Event("wheel"))],
    ["touch", (scroller: HTMLElement) => scroller.dispatchEvent(new Event("touchstart"))],
    ["a press inside the view, before the view hears it", (scroller: HTMLElement) => scroller.firstElementChild!.dispatchEvent(new Event("pointerdown", { bubbles: true }))],
    ["a key anywhere", () => document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "a", bubbles: true }))],
  ])("%s ends the hold once", (_name, act) => {
    const scroller = document.createElement("div");
    const inner = document.createElement("div");
    scroller.append(inner);
    document.body.append(scroller);
    let ended = 0;
    let seenByView = -1;
    inner.addEventListener("pointerdown", () => (seenByView = ended));
    endHoldOnUserInput(scroller, () => ended++);
    act(scroller);
    act(scroller);
    expect(ended).toBe(1);
    if (seenByView !== -1) expect(seenByView).toBe(1);
    scroller.remove();
  });

  it("a press elsewhere on the page does not end it", () => {
    const scroller = document.createElement("div");
    document.body.append(scroller);
    let ended = 0;
    const stop = endHoldOnUserInput(scroller, () => ended++);
    document.body.dispatchEvent(new Event("pointerdown", { bubbles: true }));
    expect(ended).toBe(0);
    stop();
    scroller.remove();
  });
});

describe("keepLineMarked", () => {
  /** A shadow root holding a number column and a text column, as the view draws them, for the lines given. */
  const drawnRows = (lines: ReadonlyArray<number>) => {
    const host = document.createElement("div");
    document.body.append(host);
    const root = host.attachShadow({ mode: "open" });
    const numbers = document.createElement("div");
    const texts = document.createElement("div");
    root.append(numbers, texts);
    const draw = (drawn: ReadonlyArray<number>) => {
      numbers.replaceChildren(...drawn.map((line) => Object.assign(document.createElement("span"), { textContent: String(line) })));
      texts.replaceChildren(...drawn.map((line) => Object.assign(document.createElement("div"), { textContent: `line ${line}` })));
      for (const [index, line] of drawn.entries()) {
        numbers.children[index]!.setAttribute("data-line", String(line));
        texts.children[index]!.setAttribute("data-line", String(line));
      }
    };
    draw(lines);
    return { host, root, draw };
  };
  const marked = (root: ShadowRoot) => Array.from(root.querySelectorAll(`[${REVEAL_MARK_ATTRIBUTE}]`)).map((row) => `${row.tagName === "SPAN" ? "number" : "text"} ${row.getAttribute("data-line")}`);
  // the observer answers once the redraw's task has given way
  const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

  it("marks the line's number and text, and clears another line's mark", () => {
    const { host, root } = drawnRows([1, 2, 3]);
    root.querySelector("[data-line='1']")!.setAttribute(REVEAL_MARK_ATTRIBUTE, "");
    const stop = keepLineMarked(root, 2);
    expect(marked(root)).toEqual(["number 2", "text 2"]);
    stop();
    host.remove();
  });

  it.each([
    ["the rows drawn again in place (their colours arrived)", [1, 2, 3], ["number 2", "text 2"]],
    ["the rows scrolled away", [40, 41, 42], []],
  ])("marks %s", async (_name, redrawn, expected) => {
    const { host, root, draw } = drawnRows([1, 2, 3]);
    const stop = keepLineMarked(root, 2);
    draw(redrawn);
    await settled();
    expect(marked(root)).toEqual(expected);
    // and back again
    draw([1, 2, 3]);
    await settled();
    expect(marked(root)).toEqual(["number 2", "text 2"]);
    stop();
    host.remove();
  });

  it("follows no redraw once stopped", async () => {
    const { host, root, draw } = drawnRows([1, 2, 3]);
    keepLineMarked(root, 2)();
    draw([1, 2, 3]);
    await settled();
    expect(marked(root)).toEqual([]);
    host.remove();
  });
});
