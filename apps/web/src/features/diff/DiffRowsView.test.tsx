import { render } from "solid-js/web";
import { createSignal } from "solid-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { buildFileDiffRenderKey, getRenderablePatch } from "../../lib/diffRendering.ts";
import { DiffRowsView } from "./DiffRowsView.tsx";

/** Two files of 40 changed lines each. */
const PATCH = ["a", "b"]
  .flatMap((name) => [`diff --git a/src/${name}.ts b/src/${name}.ts`, `--- a/src/${name}.ts`, `+++ b/src/${name}.ts`, "@@ -1,0 +1,40 @@", ...Array.from({ length: 40 }, (_, i) => `+${name} line ${i + 1}`)])
  .join("\n");
const files = () => {
  const parsed = getRenderablePatch(PATCH, "rows-test");
  if (parsed?.kind !== "files") throw new Error("patch did not parse");
  return parsed.files;
};

let cleanup = () => undefined as void;
beforeEach(() => {
  vi.stubGlobal(
    "ResizeObserver",
    class {
      observe() {}
      disconnect() {}
    },
  );
  // a 200 px view
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(200);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const mount = (props: Partial<Parameters<typeof DiffRowsView>[0]> = {}) => {
  const host = document.createElement("div");
  document.body.append(host);
  const [collapsed, setCollapsed] = createSignal<ReadonlySet<string>>(new Set());
  const dispose = render(() => <DiffRowsView files={files()} collapsedKeys={collapsed()} theme="ravuvi-light" reveal={null} {...props} />, host);
  cleanup = () => (dispose(), host.remove());
  const scroller = host.querySelector<HTMLElement>("[data-diff-rows]")!;
  const visible = (selector: string) => [...scroller.querySelectorAll<HTMLElement>(`.diff-rows-body ${selector}`)].filter((row) => !row.hidden);
  return { scroller, setCollapsed, visible };
};

describe("DiffRowsView", () => {
  it("draws only the rows near the view: the header, then numbered lines in plain text until tokens come", () => {
    const { visible } = mount();
    const lines = visible(".diff-row-line");
    // a fresh view builds its elements in row order
    // 200 px of view and 120 px past its end: the 44 px header and 14 lines of 20 px
    expect(lines.length).toBe(14);
    expect(lines[0]!.querySelector(".diff-row-number")!.textContent).toBe("1");
    expect(lines[0]!.querySelector(".diff-row-code")!.textContent).toBe("a line 1");
    expect(lines[0]!.dataset.lineType).toBe("change-addition");
    expect(visible(".diff-row-header")[0]!.querySelector("[data-title]")!.textContent).toBe("src/a.ts");
  });

  it("reuses its row elements while scrolling and keeps the current file's header on top", () => {
    const { scroller, visible } = mount();
    const before = new Set(visible(".diff-row-line"));
    scroller.scrollTop = 44 + 40 * 20 + 8 + 44 + 10 * 20;
    scroller.dispatchEvent(new Event("scroll"));
    const after = visible(".diff-row-line");
    expect(after.map((row) => row.querySelector(".diff-row-code")!.textContent)).toContain("b line 11");
    // every element that left the view draws a row that entered it
    expect([...before].every((row) => after.includes(row))).toBe(true);
    const sticky = scroller.querySelector<HTMLElement>(".diff-row-sticky")!;
    expect(sticky.hidden).toBe(false);
    expect(sticky.querySelector("[data-title]")!.textContent).toBe("src/b.ts");
  });

  it("reports the collapse toggle and title clicks, and a collapsed file shows its header only", () => {
    const onCollapseToggle = vi.fn();
    const onTitleClick = vi.fn();
    const { visible, setCollapsed } = mount({ onCollapseToggle, onTitleClick });
    const header = visible(".diff-row-header")[0]!;
    header.querySelector<HTMLButtonElement>("button[aria-label='Collapse src/a.ts']")!.click();
    expect(onCollapseToggle).toHaveBeenCalledWith(buildFileDiffRenderKey(files()[0]!));
    header.querySelector<HTMLElement>("[data-title]")!.click();
    expect(onTitleClick).toHaveBeenCalledWith("src/a.ts");
    setCollapsed(new Set([buildFileDiffRenderKey(files()[0]!)]));
    const headers = visible(".diff-row-header");
    expect(headers.map((row) => row.querySelector("[data-title]")!.textContent)).toEqual(["src/a.ts", "src/b.ts"]);
    expect(headers[0]!.querySelector("button")!.getAttribute("aria-expanded")).toBe("false");
    const texts = visible(".diff-row-line").map((row) => row.querySelector(".diff-row-code")!.textContent);
    expect(texts).toContain("b line 1");
    expect(texts.filter((text) => text!.startsWith("a "))).toEqual([]);
  });

  it("wrapped, makes each line as tall as its visual lines, and wraps again in a new width with the top line kept", () => {
    // a code font of 8 px cells, and the observers' callbacks to call by hand
    const observers: Array<() => void> = [];
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor(callback: ResizeObserverCallback) {
          observers.push(() => callback([], this as unknown as ResizeObserver));
        }
        observe() {}
        unobserve() {}
        disconnect() {}
      },
    );
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      const width = this.parentElement?.classList.contains("diff-rows-probe") ? this.textContent!.length * 8 : 0;
      return { x: 0, y: 0, top: 0, left: 0, bottom: 0, right: width, width, height: 0, toJSON: () => ({}) };
    });
    let width = 400;
    vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockImplementation(() => width);
    const { scroller, visible } = mount({ wrap: true });
    const heights = () => visible(".diff-row-line").map((row) => [row.querySelector(".diff-row-code")!.textContent, row.style.height || "20px"]);
    expect(heights()[0]).toEqual(["a line 1", "20px"]);
    // line 20 of the first file at the top
    scroller.scrollTop = 44 + 19 * 20;
    scroller.dispatchEvent(new Event("scroll"));
    // the gutter and padding take 6 cells: 4 columns are left, so "a line 1" takes two lines and "a line 10" three
    width = 88;
    for (const observe of observers) observe();
    expect(scroller.scrollTop).toBe(44 + 9 * 40 + 10 * 60);
    expect(heights().find(([text]) => text === "a line 20")).toEqual(["a line 20", "60px"]);
    expect(scroller.querySelector<HTMLElement>(".diff-rows-body")!.style.getPropertyValue("--diff-row-code-width")).toBe("36px");
  });

  it("once scrolled, builds the rows ahead of the view in the way it went when the page is idle", () => {
    const idle: IdleRequestCallback[] = [];
    vi.stubGlobal("requestIdleCallback", (callback: IdleRequestCallback) => idle.push(callback));
    vi.stubGlobal("cancelIdleCallback", () => undefined);
    // idle periods until nothing more is asked for
    const runIdle = () => {
      for (let period = 0; period < 100 && idle.length > 0; period += 1) for (const callback of idle.splice(0)) callback({ didTimeout: false, timeRemaining: () => 50 });
    };
    const { scroller, visible } = mount();
    // the last line drawn of each file
    const lastLines = () => {
      const last: Record<string, number> = {};
      for (const row of visible(".diff-row-line")) {
        const [name, , number] = row.querySelector(".diff-row-code")!.textContent!.split(" ");
        last[name!] = Math.max(last[name!] ?? 0, Number(number));
      }
      return last;
    };
    runIdle();
    // not scrolled yet: only the view and its overscan
    expect(lastLines()).toEqual({ a: 14 });
    scroller.scrollTop = 200;
    scroller.dispatchEvent(new Event("scroll"));
    expect(lastLines()).toEqual({ a: 24 });
    runIdle();
    // 720 px further: the rest of the first file, the second's header and its first lines
    expect(lastLines()).toEqual({ a: 40, b: 18 });
    // scrolled back up, the rows ahead below are let go
    scroller.scrollTop = 100;
    scroller.dispatchEvent(new Event("scroll"));
    expect(lastLines()).toEqual({ a: 19 });
  });

  it("scrolls a revealed file to the top", () => {
    const { scroller } = mount({ reveal: { path: "src/b.ts", requestId: 1 } });
    expect(scroller.scrollTop).toBe(44 + 40 * 20 + 8);
  });

  describe("picking lines by their numbers", () => {
    // jsdom puts the body at 0: a line's client position is its place in the layout (a 44 px header, 20 px lines)
    const lineY = (file: number, line: number) => file * (44 + 40 * 20 + 8) + 44 + (line - 1) * 20 + 10;
    const pointer = (target: EventTarget, type: string, clientY: number, init: MouseEventInit = {}) =>
      target.dispatchEvent(Object.assign(new MouseEvent(type, { bubbles: true, cancelable: true, clientY, button: 0, ...init }), { pointerId: 1, pointerType: "mouse" }));
    const setup = (props: Partial<Parameters<typeof DiffRowsView>[0]> = {}) => {
      const onGutterUtilityClick = vi.fn();
      const view = mount({ enableLineSelection: true, onGutterUtilityClick, ...props });
      const numberOf = (line: number) => view.visible(".diff-row-line").find((row) => row.querySelector(".diff-row-number")!.textContent === String(line))!.querySelector(".diff-row-number")!;
      /** Presses line `line`'s number (of file `file`), moves to `to`, and releases there. */
      const press = (line: number, { to = line, file = 0, shiftKey = false } = {}) => {
        pointer(numberOf(line), "pointerdown", lineY(file, line), { shiftKey });
        if (to !== line) pointer(document, "pointermove", lineY(file, to));
        pointer(document, "pointerup", lineY(file, to));
      };
      const picked = () => view.visible(".diff-row-line[data-selected-line]").map((row) => Number(row.querySelector(".diff-row-number")!.textContent));
      const utility = () => view.scroller.querySelector<HTMLButtonElement>("[data-utility-button]")!;
      return { ...view, onGutterUtilityClick, press, picked, utility };
    };

    it.each([
      ["a press picks its line", [{ line: 3 }], [3]],
      ["a drag picks the lines it passes", [{ line: 2, to: 5 }], [2, 3, 4, 5]],
      ["a drag upwards picks them too", [{ line: 5, to: 2 }], [2, 3, 4, 5]],
      ["a shift-press below extends the pick down", [{ line: 3 }, { line: 6, shiftKey: true }], [3, 4, 5, 6]],
      ["a shift-press above keeps the far end", [{ line: 3, to: 6 }, { line: 1, shiftKey: true }], [1, 2, 3, 4, 5, 6]],
      ["a shift-press inside shrinks the pick", [{ line: 2, to: 8 }, { line: 4, shiftKey: true }], [2, 3, 4]],
      ["a plain press starts again", [{ line: 2, to: 4 }, { line: 7 }], [7]],
      ["pressing the one picked line again unpicks it", [{ line: 3 }, { line: 3 }], []],
      ["pressing it and dragging picks from it", [{ line: 3 }, { line: 3, to: 5 }], [3, 4, 5]],
    ])("%s", (_name, presses, expected) => {
      const { press, picked, onGutterUtilityClick } = setup();
      for (const step of presses) press(step.line, step);
      expect(picked()).toEqual(expected);
      // picking alone opens nothing
      expect(onGutterUtilityClick).not.toHaveBeenCalled();
    });

    it("puts the gutter button on the last picked line, which reports the whole pick when pressed", () => {
      const { press, utility, onGutterUtilityClick } = setup();
      press(5, { to: 2 });
      expect(utility().hidden).toBe(false);
      expect(utility().style.transform).toBe(`translateY(${lineY(0, 5) - 10}px)`);
      pointer(utility(), "pointerdown", lineY(0, 5));
      pointer(document, "pointerup", lineY(0, 5));
      expect(onGutterUtilityClick).toHaveBeenCalledTimes(1);
      expect(onGutterUtilityClick.mock.calls[0]![0]).toEqual({ start: 2, side: "additions", end: 5, endSide: "additions" });
      expect(onGutterUtilityClick.mock.calls[0]![1].name).toBe("src/a.ts");
    });

    it("ignores presses on the code, with picking off, and shift-presses into another file start a new pick", () => {
      const { press, picked, scroller, visible } = setup();
      const code = visible(".diff-row-line")[2]!.querySelector(".diff-row-code")!;
      pointer(code, "pointerdown", lineY(0, 3));
      pointer(document, "pointerup", lineY(0, 3));
      expect(picked()).toEqual([]);
      // a's last lines and b's first in view
      scroller.scrollTop = 44 + 37 * 20;
      scroller.dispatchEvent(new Event("scroll"));
      press(39);
      expect(picked()).toEqual([39]);
      press(1, { file: 1, shiftKey: true });
      expect(picked()).toEqual([1]);
      expect(scroller.querySelector(".diff-rows-body")!.hasAttribute("data-interactive-line-numbers")).toBe(true);
    });

    it("split, picks the lines of the side pressed, tints the whole rows and reports that side's numbers", () => {
      const patch = ["diff --git a/src/c.ts b/src/c.ts", "--- a/src/c.ts", "+++ b/src/c.ts", "@@ -1,3 +1,2 @@", "-old 1", "-old 2", "-old 3", "+new 1", "+new 2"].join("\n");
      const parsed = getRenderablePatch(patch, "rows-test");
      if (parsed?.kind !== "files") throw new Error("patch did not parse");
      const { visible, utility, onGutterUtilityClick } = setup({ split: true, files: parsed.files });
      const rowY = (row: number) => 44 + (row - 1) * 20 + 10;
      const numberOn = (row: number, side: "deletions" | "additions") => visible(".diff-row-split")[row - 1]!.querySelector(`[data-side='${side}'] .diff-row-number`)!;
      const click = (target: Element, row: number, init: MouseEventInit = {}) => {
        pointer(target, "pointerdown", rowY(row), init);
        pointer(document, "pointerup", rowY(row));
      };
      const picked = () => visible(".diff-row-split[data-selected-line]").map((row) => row.textContent);
      expect(visible(".diff-row-split").map((row) => row.textContent)).toEqual(["1old 11new 1", "2old 22new 2", "3old 3"]);
      click(numberOn(2, "deletions"), 2);
      click(numberOn(3, "deletions"), 3, { shiftKey: true });
      expect(picked()).toEqual(["2old 22new 2", "3old 3"]);
      expect(utility().dataset.side).toBe("deletions");
      click(utility(), 3);
      expect(onGutterUtilityClick.mock.calls[0]![0]).toEqual({ start: 2, side: "deletions", end: 3, endSide: "deletions" });
      // the blank number of row 3's empty new side picks nothing; the new side's picks that side
      click(numberOn(3, "additions"), 3);
      expect(picked()).toEqual(["2old 22new 2", "3old 3"]);
      click(numberOn(1, "additions"), 1);
      click(numberOn(2, "additions"), 2, { shiftKey: true });
      click(utility(), 2);
      expect(onGutterUtilityClick.mock.calls[1]![0]).toEqual({ start: 1, side: "additions", end: 2, endSide: "additions" });
    });

    it("picks nothing while picking is off", () => {
      const { press, picked, scroller } = setup({ enableLineSelection: false });
      press(3, { to: 5 });
      expect(picked()).toEqual([]);
      expect(scroller.querySelector(".diff-rows-body")!.hasAttribute("data-interactive-line-numbers")).toBe(false);
    });
  });
});
