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

  it("scrolls a revealed file to the top", () => {
    const { scroller } = mount({ reveal: { path: "src/b.ts", requestId: 1 } });
    expect(scroller.scrollTop).toBe(44 + 40 * 20 + 8);
  });
});
